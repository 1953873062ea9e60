#pragma once
// The disguise of the computer opponent that stands in for a missing human: an ordinary-looking
// user name from a built-in list and a random design.
#include <array>
#include <cstdint>
#include <string>

#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"

namespace BotPropertySetter {

// One disguise: the name and design shown for the computer opponent.
struct BotInfo {
  std::string alias;
  int avatarId = 1;
};

class BotData : public platform::Component, public platform::Instance<BotData> {
 public:
  static constexpr int kNameCount = 86;
  static constexpr int kFirstAvatar = 1, kLastAvatar = 52;
  // The house computer opponent's user number.
  static constexpr int32_t kBotUserID = 65;
  static const std::array<const char*, kNameCount> names;

  BotData() = default;
  ~BotData() override;
  void Awake() override { ClaimInstance(); }

  // A fresh record: a name drawn uniformly from the list and a design from 1 to 52, from a
  // generator seeded from the clock, so successive searches draw independently.
  BotInfo GetInfo() const;
};

}  // namespace BotPropertySetter
