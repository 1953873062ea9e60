#pragma once
// Drawing with the SDL renderer, into a window (letterboxed to the portrait logical size) or,
// headless, into an off-screen surface through the software renderer.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/Math.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Texture;
struct SDL_Rect;

namespace platform {

class Renderer;
class GameObject;
class Picture;

// What a widget needs to draw itself: where its local rectangle (0,0,w,h) lands on the screen and
// the alpha of every group above it.
struct DrawContext {
  Renderer* renderer = nullptr;
  Affine toScreen;
  Vec2 size;
  float alpha = 1;
  GameObject* object = nullptr;
};

class Renderer {
 public:
  // Headless: software renderer on a width×height surface. Otherwise a resizable window.
  // Returns nullptr (and sets `error`) when SDL cannot make either.
  static std::unique_ptr<Renderer> Create(bool headless, int width, int height, const std::string& title,
                                          std::string& error);
  ~Renderer();

  SDL_Renderer* sdl() const { return renderer_; }
  SDL_Window* window() const { return window_; }
  bool headless() const { return window_ == nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }

  void BeginFrame(Color clear);
  void Present();

  // Solid or textured quad: the local rectangle `local` mapped through `m`, tinted by `c`.
  // `src` is the texture's source rectangle in pixels (ignored without a texture).
  void DrawQuad(SDL_Texture* tex, Rect src, const Affine& m, Rect local, Color c);
  // A picture's `src` part into `local` through `m`, tinted by `c`. Same result as DrawQuad with
  // the picture's texture, but on the software renderer a still-standing element is drawn from a
  // resized, tinted copy made once (scaled or tinted software copies cost ten times a plain one).
  void DrawPicture(Picture& pic, Rect src, const Affine& m, Rect local, Color c);
  // Triangles in screen space; `uv` in 0..1 of the texture, one per point.
  void DrawTriangles(SDL_Texture* tex, const std::vector<Vec2>& screenPts, const std::vector<Vec2>& uv,
                     const std::vector<int>& indices, Color c);

  // Clipping is intersected with the enclosing clip.
  void PushClip(Rect screen);
  void PopClip();

  // Reads back what was last drawn (call after a frame was drawn).
  bool SaveScreenshot(const std::string& pngPath, std::string& error);
  // Window pixel coordinates to logical ones (letterbox aware); identity when headless.
  Vec2 WindowToLogical(float x, float y) const;

  int drawCalls() const { return drawCalls_; }
  bool software() const { return software_; }
  std::string name() const;
  size_t bakedCount() const { return baked_.size(); }

 private:
  Renderer() = default;
  void ApplyClip();
  // The clear waits for the first draw: a full-screen opaque background makes it unnecessary.
  void ClearIfPending();
  bool clearPending_ = false;
  Color clear_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Surface* target_ = nullptr;  // headless only
  int width_ = 0, height_ = 0;
  std::vector<Rect> clips_;
  int drawCalls_ = 0;
  bool software_ = false;
  int64_t frame_ = 0;

  struct BakeKey {
    uint64_t picture;  // 0 = a plain colour block
    int sx, sy, sw, sh, w, h;
    uint32_t rgba;
    int quarterTurns;  // anticlockwise, 0..3
    bool operator==(const BakeKey&) const = default;
  };
  struct BakeKeyHash {
    size_t operator()(const BakeKey& k) const;
  };
  struct Baked {
    SDL_Texture* texture = nullptr;
    int64_t lastFrame = 0;
    int uses = 0;
  };
  // A plain copy for this key once it has been asked for twice, else nullptr.
  SDL_Texture* BakedCopy(const BakeKey& key, SDL_Surface* source);
  void TrimBaked();
  // A moving picture: resized and tinted by hand into a scratch texture, then a plain copy.
  bool DrawResizedNow(SDL_Surface* source, const BakeKey& key, const SDL_Rect& dst);
  SDL_Texture* scratch_ = nullptr;
  std::unordered_map<BakeKey, Baked, BakeKeyHash> baked_;
  size_t bakedPixels_ = 0;
};

}  // namespace platform
