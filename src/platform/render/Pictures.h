#pragma once
// Pictures by resource path: "Avatars/3" is <res>/Avatars/3.png. Loaded once and kept; a picture
// made in code (generated shapes, downloaded images) joins the same cache under its own path.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

struct SDL_Surface;
struct SDL_Texture;
struct SDL_Renderer;

namespace platform {

// A process-wide unique id for a texture's pixels (pictures, text, made copies): drawing caches
// and the renderer's frame comparison key on it.
uint64_t NextContentId();

class Picture {
 public:
  explicit Picture(SDL_Surface* owned);
  ~Picture();
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  int width() const { return w_; }
  // Unique for the life of the process (caches key on it, never on the address).
  uint64_t id() const { return id_; }
  int height() const { return h_; }
  SDL_Surface* surface() const { return surface_; }
  // The texture for `r`, made on first use.
  SDL_Texture* Texture(SDL_Renderer* r);

  // 9-slice borders in pixels: corners keep their size, edges and centre stretch.
  int borderLeft = 0, borderTop = 0, borderRight = 0, borderBottom = 0;
  bool HasBorder() const { return borderLeft || borderTop || borderRight || borderBottom; }

 private:
  SDL_Surface* surface_;
  SDL_Texture* texture_ = nullptr;
  SDL_Renderer* textureOwner_ = nullptr;
  int w_, h_;
  uint64_t id_;
};
using PicturePtr = std::shared_ptr<Picture>;

class Pictures {
 public:
  explicit Pictures(std::string resourceDir) : dir_(std::move(resourceDir)) {}
  // nullptr (and one error line) when the file is missing or unreadable.
  PicturePtr Load(std::string_view path);
  // Takes ownership of `surface` and files it under `path`, replacing an earlier picture.
  PicturePtr Add(std::string path, SDL_Surface* surface);
  // A downloaded picture (PNG or JPEG bytes); nullptr (and an error line) when it does not decode.
  PicturePtr AddEncoded(std::string path, const void* data, size_t size);
  bool Has(std::string_view path) const { return cache_.count(std::string(path)) > 0; }
  const std::string& directory() const { return dir_; }
  void Clear() { cache_.clear(); }
  // Files may have arrived since (the browser build fetches some after the first screen): a
  // picture once missing is looked for again at its next Load.
  void ForgetMissing() { missing_.clear(); }

 private:
  std::string dir_;
  std::unordered_map<std::string, PicturePtr> cache_;
  std::unordered_map<std::string, bool> missing_;
};

}  // namespace platform
