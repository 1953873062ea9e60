#include "backend/PictureDecoding.h"

#include <SDL_image.h>

#include "backend/PictureSize.h"

namespace backend {

namespace {

// The decoder of exactly that format: the loader by type name would still try every format's
// signature in turn (SVG's among them) when the named one does not recognise the bytes.
SDL_Surface* Load(PictureFormat format, SDL_RWops* rw) {
  switch (format) {
    case PictureFormat::Png: return IMG_LoadPNG_RW(rw);
    case PictureFormat::Jpeg: return IMG_LoadJPG_RW(rw);
    case PictureFormat::WebP: return IMG_LoadWEBP_RW(rw);
    case PictureFormat::Bmp: return IMG_LoadBMP_RW(rw);
  }
  return nullptr;
}

}  // namespace

std::optional<Picture> DecodePicture(const std::string& bytes) {
  // Only the decoder of the format the header names sees the bytes, and only when the size it
  // declares is one the game can hold: the other decoders SDL_image carries (SVG's XML parser,
  // which leaks on malformed text, TGA without a signature, XCF, PCX, ...) and a header asking for
  // gigabytes never get anything from the network.
  const std::optional<PictureSize> declared = DeclaredPictureSize(bytes);
  if (!declared || declared->width < 1 || declared->height < 1 || declared->width > kMostPictureSide ||
      declared->height > kMostPictureSide)
    return std::nullopt;
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  if (!rw) return std::nullopt;
  SDL_Surface* surface = Load(declared->format, rw);
  SDL_RWclose(rw);
  if (!surface) return std::nullopt;
  Picture picture;
  picture.surface = std::shared_ptr<SDL_Surface>(surface, SDL_FreeSurface);
  // A decoder that went by another size than the header's (a second frame header) is not believed.
  if (surface->w != declared->width || surface->h != declared->height) return std::nullopt;
  picture.width = surface->w;
  picture.height = surface->h;
  return picture;
}

}  // namespace backend
