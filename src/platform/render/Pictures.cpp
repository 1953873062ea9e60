/*
 * Loads pictures from disk or memory, caches them by path and makes their renderer textures on
 * demand. Load, AddEncoded and Add all store a Picture that owns an SDL surface; its texture is
 * built from that surface when drawing first asks for it.
 */
#include "platform/render/Pictures.h"

#include <SDL.h>
#include <SDL_image.h>

#include "platform/core/Diag.h"

namespace platform {

namespace {
uint64_t NextPictureId() {
  static uint64_t next = 1;
  return next++;
}
}  // namespace

Picture::Picture(SDL_Surface* owned)
    : surface_(owned), w_(owned ? owned->w : 0), h_(owned ? owned->h : 0), id_(NextPictureId()) {}

Picture::~Picture() {
  if (texture_) SDL_DestroyTexture(texture_);
  if (surface_) SDL_FreeSurface(surface_);
}

// Holds one texture at a time, so a call with a different renderer destroys the old one and builds
// anew. A failed creation leaves null and is tried again on the next call.
SDL_Texture* Picture::Texture(SDL_Renderer* r) {
  if (texture_ && textureOwner_ == r) return texture_;
  if (texture_) SDL_DestroyTexture(texture_);
  texture_ = surface_ ? SDL_CreateTextureFromSurface(r, surface_) : nullptr;
  textureOwner_ = r;
  if (texture_) SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_BLEND);
  return texture_;
}

PicturePtr Pictures::Load(std::string_view path) {
  std::string key(path);
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  // Remembered failures spare repeated disk reads and error lines when a missing picture is
  // requested again.
  if (missing_.count(key)) return nullptr;
  // Resource paths are relative names inside the resource folder; anything that could climb out
  // of it is refused.
  if (key.empty() || key.front() == '/' || key.find("..") != std::string::npos) {
    diag::Error("picture path refused: " + key);
    missing_[key] = true;
    return nullptr;
  }
  std::string file = dir_ + "/" + key + ".png";
  SDL_Surface* loaded = IMG_Load(file.c_str());
  if (!loaded) {
    diag::Error("picture not found: " + file);
    missing_[key] = true;
    return nullptr;
  }
  // Files come in various pixel formats; converting gives the cached surface one known layout. The
  // result is a new surface, so the decoded one is freed.
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(loaded);
  if (!rgba) return nullptr;
  auto pic = std::make_shared<Picture>(rgba);
  cache_[key] = pic;
  return pic;
}

PicturePtr Pictures::AddEncoded(std::string path, const void* data, size_t size) {
  SDL_RWops* rw = SDL_RWFromConstMem(data, int(size));
  // The 1 makes IMG_Load_RW close rw, even when decoding fails.
  SDL_Surface* loaded = rw ? IMG_Load_RW(rw, 1) : nullptr;
  if (!loaded) {
    diag::Error("picture " + path + " does not decode: " + IMG_GetError());
    return nullptr;
  }
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(loaded);
  return Add(std::move(path), rgba);
}

PicturePtr Pictures::Add(std::string path, SDL_Surface* surface) {
  if (!surface) return nullptr;
  auto pic = std::make_shared<Picture>(surface);
  // Forgets an earlier failed Load, which would otherwise block this path again after Clear.
  missing_.erase(path);
  // Holders of a replaced picture keep the old one alive through their own pointers.
  cache_[std::move(path)] = pic;
  return pic;
}

}  // namespace platform
