#pragma once
// Downloaded pictures (the campaign's) turned into surfaces.
#include <SDL.h>

#include <memory>
#include <optional>
#include <string>

namespace backend {

// A downloaded campaign picture covering the whole image (from 0,0, pivot at the lower left).
struct Picture {
  std::shared_ptr<SDL_Surface> surface;
  int x = 0, y = 0, width = 0, height = 0;
  float pivotX = 0, pivotY = 0;
};

// Pictures wider or taller than this are refused (a campaign panel never shows more).
inline constexpr int kMostPictureSide = 4096;

// The picture in `bytes` (PNG, JPEG, WebP or BMP, at most kMostPictureSide on each side), or none
// when they are not one.
std::optional<Picture> DecodePicture(const std::string& bytes);

}  // namespace backend
