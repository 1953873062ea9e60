#pragma once
// The marble-design catalogue as the game's design manager holds it: the shared reader's designs
// with their picture paths, apart from the component that serves them, so the reading can be
// exercised on bytes alone.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "economy/Avatar.h"
#include "shared/economy/Catalogue.h"

namespace economy {

// The design whose picture stands in for a number the catalogue does not know.
inline constexpr int kCatalogueFallbackDesign = korvish::economy::kFallbackDesign;

inline std::string DesignPicturePath(int id) { return "Avatars/avatar" + std::to_string(id); }

struct Catalogue {
  std::vector<Avatar> avatars;  // catalogue order
  std::map<int, size_t> byId;   // design number to its place in `avatars`
  std::map<int, int> prices;    // rarity to coins
  std::vector<int> starterDesigns;
};

// False with a reason when the text is not a usable catalogue (korvish::economy::Catalogue::Parse
// says what is refused); `out` is then left as it was.
bool ParseCatalogue(std::string_view text, Catalogue& out, std::string& error);

}  // namespace economy
