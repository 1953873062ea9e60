#include "platform/render/Renderer.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>

namespace platform {

namespace {
SDL_Color ToSdl(Color c) {
  auto b = [](float v) { return Uint8(v <= 0 ? 0 : v >= 1 ? 255 : std::lround(v * 255.f)); };
  return {b(c.r), b(c.g), b(c.b), b(c.a)};
}
}  // namespace

std::unique_ptr<Renderer> Renderer::Create(bool headless, int width, int height, const std::string& title,
                                           std::string& error) {
  std::unique_ptr<Renderer> r(new Renderer());
  r->width_ = width;
  r->height_ = height;
  if (headless) {
    r->target_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
    if (!r->target_) {
      error = SDL_GetError();
      return nullptr;
    }
    r->renderer_ = SDL_CreateSoftwareRenderer(r->target_);
  } else {
    if (!(SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      error = SDL_GetError();
      return nullptr;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    r->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                  SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!r->window_) {
      error = SDL_GetError();
      return nullptr;
    }
    r->renderer_ = SDL_CreateRenderer(r->window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!r->renderer_) r->renderer_ = SDL_CreateRenderer(r->window_, -1, SDL_RENDERER_SOFTWARE);
    if (r->renderer_) SDL_RenderSetLogicalSize(r->renderer_, width, height);
  }
  if (!r->renderer_) {
    error = SDL_GetError();
    return nullptr;
  }
  SDL_SetRenderDrawBlendMode(r->renderer_, SDL_BLENDMODE_BLEND);
  return r;
}

Renderer::~Renderer() {
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  if (target_) SDL_FreeSurface(target_);
}

void Renderer::BeginFrame(Color clear) {
  drawCalls_ = 0;
  clips_.clear();
  SDL_RenderSetClipRect(renderer_, nullptr);
  SDL_Color c = ToSdl(clear);
  SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, 255);
  SDL_RenderClear(renderer_);
}

void Renderer::Present() { SDL_RenderPresent(renderer_); }

void Renderer::DrawQuad(SDL_Texture* tex, Rect src, const Affine& m, Rect local, Color c) {
  if (c.a <= 0.f || local.w == 0 || local.h == 0) return;
  ++drawCalls_;
  SDL_Color sc = ToSdl(c);
  if (m.AxisAligned()) {
    // The common case (no turn, no mirror) takes the renderer's fast rectangle paths.
    Vec2 p0 = m.Apply({local.x, local.y});
    Vec2 p1 = m.Apply({local.x + local.w, local.y + local.h});
    SDL_FRect dst{p0.x, p0.y, p1.x - p0.x, p1.y - p0.y};
    if (!tex) {
      SDL_SetRenderDrawColor(renderer_, sc.r, sc.g, sc.b, sc.a);
      SDL_RenderFillRectF(renderer_, &dst);
      return;
    }
    SDL_SetTextureColorMod(tex, sc.r, sc.g, sc.b);
    SDL_SetTextureAlphaMod(tex, sc.a);
    SDL_Rect s{int(std::lround(src.x)), int(std::lround(src.y)), int(std::lround(src.w)), int(std::lround(src.h))};
    SDL_RenderCopyF(renderer_, tex, &s, &dst);
    return;
  }
  float tw = 1, th = 1;
  if (tex) {
    int iw = 1, ih = 1;
    SDL_QueryTexture(tex, nullptr, nullptr, &iw, &ih);
    tw = float(iw);
    th = float(ih);
  }
  Vec2 corners[4] = {{local.x, local.y}, {local.x + local.w, local.y}, {local.x + local.w, local.y + local.h},
                     {local.x, local.y + local.h}};
  Vec2 uvs[4] = {{src.x / tw, src.y / th}, {(src.x + src.w) / tw, src.y / th},
                 {(src.x + src.w) / tw, (src.y + src.h) / th}, {src.x / tw, (src.y + src.h) / th}};
  SDL_Vertex v[4];
  for (int i = 0; i < 4; ++i) {
    Vec2 p = m.Apply(corners[i]);
    v[i].position = {p.x, p.y};
    v[i].color = sc;
    v[i].tex_coord = {uvs[i].x, uvs[i].y};
  }
  static const int idx[6] = {0, 1, 2, 0, 2, 3};
  SDL_RenderGeometry(renderer_, tex, v, 4, idx, 6);
}

void Renderer::DrawTriangles(SDL_Texture* tex, const std::vector<Vec2>& pts, const std::vector<Vec2>& uv,
                             const std::vector<int>& indices, Color c) {
  if (c.a <= 0.f || pts.empty() || indices.empty()) return;
  ++drawCalls_;
  SDL_Color sc = ToSdl(c);
  std::vector<SDL_Vertex> v(pts.size());
  for (size_t i = 0; i < pts.size(); ++i) {
    v[i].position = {pts[i].x, pts[i].y};
    v[i].color = sc;
    v[i].tex_coord = i < uv.size() ? SDL_FPoint{uv[i].x, uv[i].y} : SDL_FPoint{0, 0};
  }
  SDL_RenderGeometry(renderer_, tex, v.data(), int(v.size()), indices.data(), int(indices.size()));
}

void Renderer::PushClip(Rect screen) {
  if (!clips_.empty()) {
    const Rect& o = clips_.back();
    float x0 = std::max(o.x, screen.x), y0 = std::max(o.y, screen.y);
    float x1 = std::min(o.x + o.w, screen.x + screen.w), y1 = std::min(o.y + o.h, screen.y + screen.h);
    screen = {x0, y0, std::max(0.f, x1 - x0), std::max(0.f, y1 - y0)};
  }
  clips_.push_back(screen);
  ApplyClip();
}

void Renderer::PopClip() {
  if (!clips_.empty()) clips_.pop_back();
  ApplyClip();
}

void Renderer::ApplyClip() {
  if (clips_.empty()) {
    SDL_RenderSetClipRect(renderer_, nullptr);
    return;
  }
  const Rect& c = clips_.back();
  SDL_Rect r{int(std::floor(c.x)), int(std::floor(c.y)), int(std::ceil(c.w)), int(std::ceil(c.h))};
  if (r.w <= 0 || r.h <= 0) r = {-1, -1, 1, 1};  // empty clip: nothing may draw
  SDL_RenderSetClipRect(renderer_, &r);
}

bool Renderer::SaveScreenshot(const std::string& pngPath, std::string& error) {
  int w = width_, h = height_;
  if (window_) {
    // The game area of the window (letterbox bars left out), in output pixels.
    SDL_Rect vp;
    float sx = 1, sy = 1;
    SDL_RenderGetViewport(renderer_, &vp);
    SDL_RenderGetScale(renderer_, &sx, &sy);
    w = int(std::lround(vp.w * sx));
    h = int(std::lround(vp.h * sy));
  }
  SDL_Surface* shot = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
  if (!shot) {
    error = SDL_GetError();
    return false;
  }
  bool ok = false;
  if (!window_) {
    // The software target is the picture itself.
    ok = SDL_BlitSurface(target_, nullptr, shot, nullptr) == 0;
  } else {
    ok = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGBA32, shot->pixels, shot->pitch) == 0;
  }
  if (!ok) error = SDL_GetError();
  if (ok) {
    // Opaque: the back buffer's alpha says nothing about what is on screen.
    SDL_SetSurfaceBlendMode(shot, SDL_BLENDMODE_NONE);
    auto* px = static_cast<Uint8*>(shot->pixels);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) px[y * shot->pitch + x * 4 + 3] = 255;
  }
  if (ok && IMG_SavePNG(shot, pngPath.c_str()) != 0) {
    error = IMG_GetError();
    ok = false;
  }
  SDL_FreeSurface(shot);
  return ok;
}

Vec2 Renderer::WindowToLogical(float x, float y) const {
  if (!window_) return {x, y};
  float lx = x, ly = y;
  SDL_RenderWindowToLogical(renderer_, int(x), int(y), &lx, &ly);
  return {lx, ly};
}

}  // namespace platform
