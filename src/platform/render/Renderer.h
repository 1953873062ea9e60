#pragma once
// Drawing with the SDL renderer, into a window (letterboxed to the portrait logical size) or,
// headless, into an off-screen surface through the software renderer.
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Math.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Texture;

namespace platform {

class Renderer;
class GameObject;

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

 private:
  Renderer() = default;
  void ApplyClip();
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Surface* target_ = nullptr;  // headless only
  int width_ = 0, height_ = 0;
  std::vector<Rect> clips_;
  int drawCalls_ = 0;
};

}  // namespace platform
