/*
 * Draws anti-aliased rounded rectangles by turning each pixel centre's signed distance to the edge
 * into alpha; a circle is a square whose corner radius is half its side, rounded down.
 */
#include "platform/render/Shapes.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace platform {

namespace {
// Overwrites the pixel instead of blending, and checks no bounds. Colours are 0xRRGGBBAA and only
// alpha scales with coverage: 0xFF at 0.5 stores 128.
void Put(SDL_Surface* s, int x, int y, uint32_t rgba, float coverage) {
  if (coverage <= 0) return;
  auto* p = static_cast<Uint8*>(s->pixels) + y * s->pitch + x * 4;
  p[0] = Uint8(rgba >> 24);
  p[1] = Uint8(rgba >> 16);
  p[2] = Uint8(rgba >> 8);
  p[3] = Uint8(std::lround(float(rgba & 0xFF) * std::min(1.f, coverage)));
}

// Signed distance from (px,py) to a rounded rectangle's edge (negative inside).
float RoundedDistance(float px, float py, float w, float h, float r) {
  // Positive qx and qy mean the point lies beyond the box of corner centres on that axis; both
  // positive puts it in a rounded corner.
  float qx = std::fabs(px - w / 2) - (w / 2 - r);
  float qy = std::fabs(py - h / 2) - (h / 2 - r);
  float ox = std::max(qx, 0.f), oy = std::max(qy, 0.f);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.f) - r;
}
}  // namespace

SDL_Surface* MakeRoundedRect(int w, int h, int radius, uint32_t rgba, int outline, uint32_t outlineRgba) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
  if (!s) return nullptr;
  SDL_memset(s->pixels, 0, size_t(s->pitch) * size_t(h));
  // Capping at half the shorter side keeps corners from overlapping: 40 by 10 with radius 8 uses
  // 5.
  float r = float(std::min({radius, w / 2, h / 2}));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float d = RoundedDistance(float(x) + 0.5f, float(y) + 0.5f, float(w), float(h), r);
      // The edge fades over one pixel: d of -0.5 gives 1, 0 gives 0.5 and 0.5 gives 0.
      float cover = std::clamp(0.5f - d, 0.f, 1.f);
      if (cover <= 0) continue;
      bool onOutline = outline > 0 && d > -float(outline);
      Put(s, x, y, onOutline ? outlineRgba : rgba, cover);
    }
  return s;
}

SDL_Surface* MakeCircle(int d, uint32_t rgba, int ringWidth, uint32_t ringRgba) {
  return MakeRoundedRect(d, d, d / 2, rgba, ringWidth, ringRgba);
}

}  // namespace platform
