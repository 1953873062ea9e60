/*
 * Collects the assets into one ordered list, each entry pairing a path and its facts with a
 * function that makes the content. Adding an entry only stores that function; it runs when a user
 * of the list calls it.
 */
#include "assetgen/Registry.h"

#include "assetgen/Marble.h"

namespace assetgen {

const char* extensionFor(AssetKind kind) {
  switch (kind) {
    case AssetKind::Picture: return ".png";
    case AssetKind::Effect: return ".wav";
    case AssetKind::Music: return ".ogg";
  }
  return "";
}

void Registry::picture(std::string path, int w, int h, std::string purpose, std::function<Image()> make) {
  AssetEntry s;
  s.path = std::move(path);
  s.kind = AssetKind::Picture;
  s.width = w;
  s.height = h;
  s.purpose = std::move(purpose);
  s.picture = std::move(make);
  entries_.push_back(std::move(s));
}

// The loops flag is only recorded; the maker itself must produce a sound that joins up.
void Registry::effect(std::string path, double seconds, std::string purpose, std::function<Samples()> make,
                      bool loops) {
  AssetEntry s;
  s.path = std::move(path);
  s.kind = AssetKind::Effect;
  s.seconds = seconds;
  s.loops = loops;
  s.purpose = std::move(purpose);
  s.sound = std::move(make);
  entries_.push_back(std::move(s));
}

void Registry::music(std::string path, double seconds, std::string purpose, std::function<Samples()> make) {
  AssetEntry s;
  s.path = std::move(path);
  s.kind = AssetKind::Music;
  s.seconds = seconds;
  s.loops = true;
  s.purpose = std::move(purpose);
  s.sound = std::move(make);
  entries_.push_back(std::move(s));
}

// Entries keep the order of these calls, so moving one reorders the whole list.
Registry buildRegistry(const Catalogue& catalogue) {
  Registry reg;
  registerMarbles(reg, catalogue);
  registerCities(reg);
  registerInterface(reg);
  registerIcons(reg);
  registerLanguagePictures(reg);
  registerEffects(reg);
  registerMusic(reg);
  return reg;
}

void registerMarbles(Registry& reg, const Catalogue& catalogue) {
  for (const Design& d : catalogue.designs) {
    // The design is captured by copy because the maker may run after the catalogue is gone. The
    // 128 passed to drawMarble must match the recorded size.
    reg.picture("Avatars/avatar" + std::to_string(d.id), 128, 128,
                "marble design " + std::to_string(d.id) + " \"" + d.name + "\" (" + d.pattern + ")",
                [d] { return drawMarble(d, 128); });
  }
}

}  // namespace assetgen
