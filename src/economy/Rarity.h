#pragma once

namespace economy {

// Higher is rarer: the shop's prices and the owned list's display order follow this scale.
enum Rarity : int { Common = 0, Uncommon = 1, Rare = 2, Epic = 3, Legendary = 4 };

}  // namespace economy
