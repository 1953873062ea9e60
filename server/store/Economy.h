#pragma once
// The numbers of the game's economy that are not configuration values.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvish::store {

// 0.7 × prize computed in single precision and rounded to the nearest whole number, halves to
// even: the same figure the game shows in its result window.
int32_t DrawReward(int32_t prize);

struct DesignInfo {
    int32_t id = 0;
    int32_t rarity = 0;
    bool onlyUnlockable = false;
    std::optional<std::string> unlockCity;
    int32_t unlockWins = 0;
};

// The marble-design catalogue shared with the game: prices by rarity and city unlocks.
class Catalogue {
public:
    // Reads the catalogue JSON; throws std::runtime_error with a reason when it is unusable.
    static Catalogue FromJson(const std::string& text);
    static Catalogue FromFile(const std::string& path);

    const DesignInfo* Find(int32_t id) const;
    // Price in coins of a design sold in the shop; nullopt when it is not sold.
    std::optional<int32_t> Price(int32_t id) const;
    // Designs that `wins` wins in `cityId` unlock.
    std::vector<int32_t> UnlockedBy(const std::string& cityId, int32_t wins) const;
    const std::vector<int32_t>& Starters() const { return starters; }

private:
    std::map<int32_t, DesignInfo> designs;
    std::map<int32_t, int32_t> prices;
    std::vector<int32_t> starters;
};

}  // namespace korvish::store
