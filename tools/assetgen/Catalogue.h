// The marble-design catalogue (assets/avatars.json) as the generator needs it.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "assetgen/Image.h"

namespace assetgen {

struct Design {
  int id = 0;
  std::string name;
  int rarity = 0;  // 0 Common … 4 Legendary
  bool onlyUnlockable = false;
  std::string pattern;
  std::array<Rgba, 3> colors{};
};

struct Catalogue {
  std::vector<Design> designs;
};

// Every pattern name a recipe may use.
const std::vector<std::string>& knownPatterns();

// False with a readable reason when the text is not a usable catalogue (bad JSON, a missing
// member, an unknown pattern, a colour that is not "#rrggbb", a repeated id, a rarity outside 0–4).
bool parseCatalogue(std::string_view json, Catalogue& out, std::string& error);
bool loadCatalogue(const std::string& path, Catalogue& out, std::string& error);

}  // namespace assetgen
