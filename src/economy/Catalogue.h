#pragma once
// The marble-design catalogue as read from its JSON text (assets/avatars.json's shape), apart
// from the component that serves it, so the reading can be exercised on bytes alone.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "economy/Avatar.h"

namespace economy {

// The design whose picture stands in for a number the catalogue does not know.
inline constexpr int kCatalogueFallbackDesign = 2;

inline std::string DesignPicturePath(int id) { return "Avatars/avatar" + std::to_string(id); }

struct Catalogue {
  std::vector<Avatar> avatars;  // catalogue order
  std::map<int, size_t> byId;   // design number to its place in `avatars`
  std::map<int, int> prices;    // rarity to coins
  std::vector<int> starterDesigns;
};

// False with a reason when the text is not a usable catalogue; `out` is then left as it was.
bool ParseCatalogue(std::string_view text, Catalogue& out, std::string& error);

}  // namespace economy
