#pragma once

namespace korvish::economy {

// A marble design's rarity. Higher is rarer: the shop's prices and the owned list's display
// order follow this scale.
enum Rarity : int { Common = 0, Uncommon = 1, Rare = 2, Epic = 3, Legendary = 4 };

constexpr bool IsRarity(long long value) { return value >= Common && value <= Legendary; }

}  // namespace korvish::economy
