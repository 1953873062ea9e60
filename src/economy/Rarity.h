#pragma once

#include "shared/economy/Rarity.h"

namespace economy {

// Higher is rarer: the shop's prices and the owned list's display order follow this scale.
using Rarity = korvish::economy::Rarity;
using korvish::economy::Common;
using korvish::economy::Epic;
using korvish::economy::Legendary;
using korvish::economy::Rare;
using korvish::economy::Uncommon;

}  // namespace economy
