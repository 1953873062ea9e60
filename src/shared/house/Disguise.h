#pragma once
// The disguise of the computer opponent that stands in for a missing human in a random match: an
// ordinary-looking user name from a built-in list and a design from 1 to 52 (never 53, the design
// a local match against the computer shows). The server's house player wears one; the game's
// searching screen and result show it as they would show a human's.
#include <array>
#include <cstdint>
#include <string>

namespace korvish::house {

constexpr int32_t kHouseUserId = 65;  // the user number the back end records such matches against
constexpr int kNameCount = 86;
constexpr int kFirstAvatar = 1, kLastAvatar = 52;

extern const std::array<const char*, kNameCount> kNames;

struct Disguise {
    std::string alias;
    int avatarId = 1;
};

// A name drawn uniformly from the list and a design from 1 to 52, from `seed` (callers seed from
// the clock, so successive draws are independent).
Disguise DrawDisguise(uint64_t seed);

}  // namespace korvish::house
