#include "backend/PictureDecoding.h"

#include <SDL_image.h>

namespace backend {

namespace {

// A campaign picture is a web image: PNG, JPEG, WebP, GIF or BMP, each known by its signature.
// Only those decoders see downloaded bytes; the others SDL_image carries (SVG's XML parser, which
// leaks on malformed text, TGA without a signature, XCF, PCX, ...) are never handed anything from
// the network.
const char* PictureType(SDL_RWops* rw) {
  if (IMG_isPNG(rw)) return "PNG";
  if (IMG_isJPG(rw)) return "JPG";
  if (IMG_isWEBP(rw)) return "WEBP";
  if (IMG_isGIF(rw)) return "GIF";
  if (IMG_isBMP(rw)) return "BMP";
  return nullptr;
}

}  // namespace

std::optional<Picture> DecodePicture(const std::string& bytes) {
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  if (!rw) return std::nullopt;
  const char* type = PictureType(rw);
  if (!type) {
    SDL_RWclose(rw);
    return std::nullopt;
  }
  SDL_Surface* surface = IMG_LoadTyped_RW(rw, 1, type);
  if (!surface) return std::nullopt;
  Picture picture;
  picture.surface = std::shared_ptr<SDL_Surface>(surface, SDL_FreeSurface);
  picture.width = surface->w;
  picture.height = surface->h;
  return picture;
}

}  // namespace backend
