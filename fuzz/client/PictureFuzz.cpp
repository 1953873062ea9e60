// Arbitrary bytes as a downloaded campaign picture (`backend::DecodePicture`, SDL_image behind
// it, every format it was built with). A picture that is accepted has a size and pixels to match.
#include "FuzzBuild.h"

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "backend/PictureDecoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  auto picture = backend::DecodePicture(bytes);
  if (!picture) return 0;
  SDL_Surface* s = picture->surface.get();
  if (!s || s->w <= 0 || s->h <= 0 || picture->width != s->w || picture->height != s->h || !s->pixels ||
      s->pitch < s->w * s->format->BytesPerPixel)
    std::abort();
  return 0;
}
