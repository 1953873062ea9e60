// Arbitrary bytes as the design catalogue. Reading must never crash or throw; a refused
// catalogue must say why and leave the one already loaded as it was; an accepted one must hold
// designs 1 and 2, each number once, with a known rarity and its own picture.
#include "FuzzBuild.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "economy/Catalogue.h"

namespace {
economy::Catalogue Loaded() {
  economy::Catalogue c;
  c.avatars = {{1, "one", economy::Common, economy::DesignPicturePath(1), false},
               {2, "two", economy::Rare, economy::DesignPicturePath(2), true}};
  c.byId = {{1, 0}, {2, 1}};
  c.prices = {{0, 200}};
  c.starterDesigns = {1, 2};
  return c;
}

bool Same(const economy::Catalogue& a, const economy::Catalogue& b) {
  if (a.avatars.size() != b.avatars.size()) return false;
  for (size_t i = 0; i < a.avatars.size(); ++i) {
    const auto &x = a.avatars[i], &y = b.avatars[i];
    if (x.id != y.id || x.name != y.name || x.rarity != y.rarity || x.sprite != y.sprite ||
        x.onlyUnlockable != y.onlyUnlockable)
      return false;
  }
  return a.byId == b.byId && a.prices == b.prices && a.starterDesigns == b.starterDesigns;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  static const economy::Catalogue before = Loaded();
  economy::Catalogue catalogue = before;
  std::string error;
  if (!economy::ParseCatalogue(text, catalogue, error)) {
    if (error.empty() || !Same(catalogue, before)) std::abort();
    return 0;
  }
  if (!catalogue.byId.count(1) || !catalogue.byId.count(economy::kCatalogueFallbackDesign)) std::abort();
  if (catalogue.byId.size() != catalogue.avatars.size()) std::abort();
  for (const auto& [id, at] : catalogue.byId) {
    if (at >= catalogue.avatars.size()) std::abort();
    const economy::Avatar& a = catalogue.avatars[at];
    if (a.id != id || a.sprite != economy::DesignPicturePath(id)) std::abort();
    if (a.rarity < economy::Common || a.rarity > economy::Legendary) std::abort();
  }
  return 0;
}
