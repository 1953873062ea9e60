/*
 * Decodes image bytes held in memory into a surface that is freed with its last owner.
 */
#include "backend/PictureDecoding.h"

#include <SDL_image.h>

namespace backend {

std::optional<Picture> DecodePicture(const std::string& bytes) {
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  // The 1 makes SDL_image close the stream, even when loading fails.
  SDL_Surface* surface = rw ? IMG_Load_RW(rw, 1) : nullptr;
  if (!surface) return std::nullopt;
  Picture picture;
  picture.surface = std::shared_ptr<SDL_Surface>(surface, SDL_FreeSurface);
  picture.width = surface->w;
  picture.height = surface->h;
  return picture;
}

}  // namespace backend
