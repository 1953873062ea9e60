#pragma once
// The marble-design catalogue (assets/avatars.json), read from its text: which designs exist,
// their names and rarities, which are only won (and where, after how many wins), the shop's
// prices by rarity and a new player's designs. The game's design manager and the server's shop
// and settlement both read it through this one reader.
//
// Shape: {"prices": {"0": 200, ...}, "starterDesigns": [1, 2, 3],
//         "avatars": [{"id": 54, "name": "...", "rarity": 2, "onlyUnlockable": true,
//                      "unlock": {"city": "1", "wins": 5}}, ...]}
// Refused with a reason: a text that is not such an object, a design without a whole-number id,
// a rarity outside 0-4 or not a whole number, an "onlyUnlockable" that is not true/false, an
// "unlock" that is not {"city": text, "wins": whole number >= 0}, a design number listed twice,
// a catalogue without designs 1 and 2 (the game's stand-in pictures). Prices and starter designs
// keep the entries they can use and pass over the rest (a key such as "x" or "4294967296" never
// lands on a rarity; a number too large for an int is not wrapped into another).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/economy/Rarity.h"

namespace korvish::economy {

// The design whose picture stands in for a number the catalogue does not know.
inline constexpr int32_t kFallbackDesign = 2;

struct DesignUnlock {
    std::string city;  // city id
    int32_t wins = 0;  // wins in that city that unlock the design
};

struct Design {
    int32_t id = 0;
    std::string name;
    Rarity rarity = Common;
    bool onlyUnlockable = false;  // never sold; only won
    std::optional<DesignUnlock> unlock;
};

class Catalogue {
public:
    // False with a reason when the text is not a usable catalogue; `out` is then left as it was.
    static bool Parse(std::string_view text, Catalogue& out, std::string& error);

    const std::vector<Design>& designs() const { return designs_; }  // catalogue order
    const Design* Find(int32_t id) const;
    // Rarity to coins, as listed.
    const std::map<int, int32_t>& prices() const { return prices_; }
    std::optional<int32_t> PriceOfRarity(int rarity) const;
    // The shop price of design `id`; none when it is unknown, only won, or its rarity has no price.
    std::optional<int32_t> Price(int32_t id) const;
    // Designs that `wins` wins in `cityId` unlock, by design number.
    std::vector<int32_t> UnlockedBy(const std::string& cityId, int32_t wins) const;
    // A new player's designs as listed (may be empty: then kDefaultStarterDesigns).
    const std::vector<int32_t>& Starters() const { return starters_; }

private:
    std::vector<Design> designs_;
    std::map<int32_t, size_t> byId_;
    std::map<int, int32_t> prices_;
    std::vector<int32_t> starters_;
};

}  // namespace korvish::economy
