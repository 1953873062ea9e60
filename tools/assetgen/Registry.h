// Every resource the game loads, by the path it loads it under, with the code that makes it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "assetgen/Catalogue.h"
#include "assetgen/Image.h"

namespace assetgen {

constexpr int kSampleRate = 44100;
using Samples = std::vector<float>;  // mono, -1..1

enum class AssetKind { Picture, Effect, Music };

struct AssetEntry {
  std::string path;  // as the game loads it: no extension, "/" separated
  AssetKind kind = AssetKind::Picture;
  int width = 0, height = 0;  // pictures
  double seconds = 0;         // sounds: exact length
  bool loops = false;         // sounds meant to repeat seamlessly
  std::string purpose;
  std::function<Image()> picture;
  std::function<Samples()> sound;
};

// ".png" for pictures, ".wav" for effects, ".ogg" for music.
const char* extensionFor(AssetKind kind);

class Registry {
public:
  void picture(std::string path, int w, int h, std::string purpose, std::function<Image()> make);
  void effect(std::string path, double seconds, std::string purpose, std::function<Samples()> make,
              bool loops = false);
  void music(std::string path, double seconds, std::string purpose, std::function<Samples()> make);
  const std::vector<AssetEntry>& entries() const { return entries_; }

private:
  std::vector<AssetEntry> entries_;
};

// The whole list, in a stable order (designs by number).
Registry buildRegistry(const Catalogue& catalogue);

// Groups, each in its own file.
void registerMarbles(Registry& reg, const Catalogue& catalogue);
void registerCities(Registry& reg);
void registerInterface(Registry& reg);
void registerIcons(Registry& reg);
void registerLanguagePictures(Registry& reg);
void registerEffects(Registry& reg);
void registerMusic(Registry& reg);

}  // namespace assetgen
