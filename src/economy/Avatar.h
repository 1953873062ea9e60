#pragma once
#include <string>

#include "economy/Rarity.h"

namespace economy {

// One marble design of the catalogue.
struct Avatar {
  int id = 0;
  std::string name;
  Rarity rarity = Common;
  std::string sprite;  // resource path of the marble picture: "Avatars/avatar" + id
  bool onlyUnlockable = false;
};

}  // namespace economy
