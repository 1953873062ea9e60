/*
 * Converts the shared reader's catalogue into the game's form, adding picture paths and an index
 * by design number. The result is built in a local and moved to `out` only once complete.
 */
#include "economy/Catalogue.h"

namespace economy {

bool ParseCatalogue(std::string_view text, Catalogue& out, std::string& error) {
  korvish::economy::Catalogue shared;
  if (!korvish::economy::Catalogue::Parse(text, shared, error)) return false;
  Catalogue read;
  for (const korvish::economy::Design& d : shared.designs()) {
    Avatar av;
    av.id = d.id;
    av.name = d.name;
    av.rarity = d.rarity;
    av.onlyUnlockable = d.onlyUnlockable;
    av.sprite = DesignPicturePath(d.id);
    // The size before the push is the position this design will take: the third one gets 2.
    read.byId[av.id] = read.avatars.size();
    read.avatars.push_back(std::move(av));
  }
  for (const auto& [rarity, price] : shared.prices()) read.prices[rarity] = price;
  read.starterDesigns.assign(shared.Starters().begin(), shared.Starters().end());
  out = std::move(read);
  return true;
}

}  // namespace economy
