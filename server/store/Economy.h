#pragma once
// The economy as the server uses it: the shared numbers (shared/economy/Rewards.h) and the shared
// catalogue reader, with the catalogue file read at start-up.
#include <cstdint>
#include <string>

#include "shared/economy/Catalogue.h"
#include "shared/economy/Rewards.h"

namespace korvish::store {

using economy::DrawReward;
using DesignInfo = economy::Design;

// The marble-design catalogue shared with the game: prices by rarity and city unlocks.
class Catalogue : public economy::Catalogue {
public:
    // Reads the catalogue JSON; throws std::runtime_error with a reason when it is unusable or
    // lists no prices (the shop would sell nothing).
    static Catalogue FromJson(const std::string& text);
    static Catalogue FromFile(const std::string& path);
};

}  // namespace korvish::store
