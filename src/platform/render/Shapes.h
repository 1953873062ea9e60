#pragma once
// Anti-aliased shapes drawn into new RGBA surfaces, for pictures made in code (panels,
// placeholders, simple icons). The caller owns the surface (Pictures::Add takes it).
#include <cstdint>

struct SDL_Surface;

namespace platform {

// A filled circle of diameter `d` in `rgba`, optionally with a ring of `ringWidth` in `ringRgba`.
SDL_Surface* MakeCircle(int d, uint32_t rgba, int ringWidth = 0, uint32_t ringRgba = 0);
// A rounded rectangle; as a 9-slice picture give it borders of `radius`.
SDL_Surface* MakeRoundedRect(int w, int h, int radius, uint32_t rgba, int outline = 0, uint32_t outlineRgba = 0);

}  // namespace platform
