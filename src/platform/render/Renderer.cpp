#include "platform/render/Renderer.h"

#include "platform/render/Pictures.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

namespace {
// 0..3 anticlockwise quarter turns when `m` is only that (with positive scales), else -1.
int QuarterTurns(const Affine& m) {
  constexpr float e = 1e-4f;
  auto zero = [](float v) { return std::fabs(v) < e; };
  if (zero(m.b) && zero(m.c) && m.a > 0 && m.d > 0) return 0;
  if (zero(m.a) && zero(m.d) && m.b < 0 && m.c > 0) return 1;
  if (zero(m.b) && zero(m.c) && m.a < 0 && m.d < 0) return 2;
  if (zero(m.a) && zero(m.d) && m.b > 0 && m.c < 0) return 3;
  return -1;
}

SDL_Rect ScreenBox(const Affine& m, Rect local) {
  Vec2 p[4] = {m.Apply({local.x, local.y}), m.Apply({local.x + local.w, local.y}),
               m.Apply({local.x, local.y + local.h}), m.Apply({local.x + local.w, local.y + local.h})};
  float x0 = p[0].x, x1 = x0, y0 = p[0].y, y1 = y0;
  for (auto& q : p) {
    x0 = std::min(x0, q.x);
    x1 = std::max(x1, q.x);
    y0 = std::min(y0, q.y);
    y1 = std::max(y1, q.y);
  }
  int ix = int(std::lround(x0)), iy = int(std::lround(y0));
  return {ix, iy, int(std::lround(x1)) - ix, int(std::lround(y1)) - iy};
}

// The picture turned by quarter turns (anticlockwise on screen); a new surface.
SDL_Surface* TurnSurface(SDL_Surface* s, int turns) {
  int w = s->w, h = s->h;
  bool odd = turns % 2 == 1;
  SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, odd ? h : w, odd ? w : h, 32, SDL_PIXELFORMAT_RGBA32);
  if (!out) return nullptr;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int tx, ty;
      switch (turns) {
        case 1: tx = y; ty = w - 1 - x; break;
        case 2: tx = w - 1 - x; ty = h - 1 - y; break;
        default: tx = h - 1 - y; ty = x; break;
      }
      std::memcpy(static_cast<Uint8*>(out->pixels) + ty * out->pitch + tx * 4,
                  static_cast<Uint8*>(s->pixels) + y * s->pitch + x * 4, 4);
    }
  return out;
}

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
    // ARGB8888 is the format the software renderer gives textures, so copies need no conversion.
    r->target_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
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
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(r->renderer_, &info) == 0) r->software_ = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
  return r;
}

Renderer::~Renderer() {
  if (scratch_) SDL_DestroyTexture(scratch_);
  for (auto& [k, b] : baked_)
    if (b.texture) SDL_DestroyTexture(b.texture);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  if (target_) SDL_FreeSurface(target_);
}

std::string Renderer::name() const {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer_, &info) != 0 || !info.name) return "unknown";
  return std::string(info.name) + (window_ ? "" : " (off-screen)");
}

void Renderer::BeginFrame(Color clear) {
  drawCalls_ = 0;
  if (++frame_ % 60 == 0) TrimBaked();
  clips_.clear();
  SDL_RenderSetClipRect(renderer_, nullptr);
  clear_ = clear;
  clearPending_ = true;
}

void Renderer::ClearIfPending() {
  if (!clearPending_) return;
  clearPending_ = false;
  SDL_Color c = ToSdl(clear_);
  SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, 255);
  SDL_Rect* clip = nullptr;
  SDL_RenderSetClipRect(renderer_, clip);
  SDL_RenderClear(renderer_);
  ApplyClip();
}

void Renderer::Present() {
  ClearIfPending();
  SDL_RenderPresent(renderer_);
}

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
      if (clearPending_ && sc.a == 255 && clips_.empty() && dst.x <= 0 && dst.y <= 0 && dst.x + dst.w >= width_ &&
          dst.y + dst.h >= height_)
        clearPending_ = false;  // this fill covers everything the clear would
      ClearIfPending();
      if (sc.a == 255) {
        // Opaque: a plain fill, far cheaper than blending on the software renderer.
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(renderer_, sc.r, sc.g, sc.b, 255);
        SDL_RenderFillRectF(renderer_, &dst);
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
        return;
      }
      if (software_) {
        SDL_Rect idst{int(std::lround(dst.x)), int(std::lround(dst.y)), int(std::lround(dst.w)), int(std::lround(dst.h))};
        if (SDL_Texture* b = BakedCopy({0, 0, 0, 0, 0, idst.w, idst.h, c.ToRGBA(), 0}, nullptr)) {
          SDL_RenderCopy(renderer_, b, nullptr, &idst);
          return;
        }
      }
      SDL_SetRenderDrawColor(renderer_, sc.r, sc.g, sc.b, sc.a);
      SDL_RenderFillRectF(renderer_, &dst);
      return;
    }
    ClearIfPending();
    SDL_SetTextureColorMod(tex, sc.r, sc.g, sc.b);
    SDL_SetTextureAlphaMod(tex, sc.a);
    SDL_Rect s{int(std::lround(src.x)), int(std::lround(src.y)), int(std::lround(src.w)), int(std::lround(src.h))};
    SDL_RenderCopyF(renderer_, tex, &s, &dst);
    return;
  }
  ClearIfPending();
  if (!tex && QuarterTurns(m) >= 0) {
    // A turned block is still a block.
    Affine straight = Affine::Translate({0, 0});
    SDL_Rect box = ScreenBox(m, local);
    DrawQuad(nullptr, {}, straight, {float(box.x), float(box.y), float(box.w), float(box.h)}, c);
    --drawCalls_;
    return;
  }
  if (tex && software_ && sc.r == 255 && sc.g == 255 && sc.b == 255 && sc.a == 255) {
    // Turned (and scaled) without mirroring or skew: the software renderer's rotating copy is
    // about three times faster than its textured triangles.
    float sx = std::hypot(m.a, m.b), sy = std::hypot(m.c, m.d);
    float det = m.a * m.d - m.b * m.c;
    if (det > 0 && std::fabs(m.a * m.c + m.b * m.d) < 1e-3f * sx * sy) {
      Vec2 centre = m.Apply({local.x + local.w / 2, local.y + local.h / 2});
      float w = local.w * sx, h = local.h * sy;
      SDL_FRect dst{centre.x - w / 2, centre.y - h / 2, w, h};
      SDL_Rect s{int(std::lround(src.x)), int(std::lround(src.y)), int(std::lround(src.w)), int(std::lround(src.h))};
      double angle = -std::atan2(-m.b, m.a) * 180.0 / 3.14159265358979;  // SDL turns clockwise
      SDL_SetTextureColorMod(tex, 255, 255, 255);
      SDL_SetTextureAlphaMod(tex, 255);
      SDL_RenderCopyExF(renderer_, tex, &s, &dst, angle, nullptr, SDL_FLIP_NONE);
      return;
    }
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

size_t Renderer::BakeKeyHash::operator()(const BakeKey& k) const {
  uint64_t h = k.picture * 0x9E3779B97F4A7C15ull;
  for (int v : {k.sx, k.sy, k.sw, k.sh, k.w, k.h}) h = (h ^ uint64_t(uint32_t(v))) * 0x100000001B3ull;
  return size_t(h ^ k.rgba);
}

SDL_Texture* Renderer::BakedCopy(const BakeKey& key, SDL_Surface* source) {
  if (key.w <= 0 || key.h <= 0 || size_t(key.w) * size_t(key.h) > 2'000'000) return nullptr;
  Baked& b = baked_[key];
  bool newFrame = b.lastFrame != frame_;
  b.lastFrame = frame_;
  if (b.texture) return b.texture;
  // Only what stands still earns a copy: a size or tint that changes during a tween would make a
  // new one every few frames. Eight frames in the same way count as standing still.
  if (newFrame) ++b.uses;
  if (b.uses < 8) return nullptr;
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, key.w, key.h, 32, SDL_PIXELFORMAT_RGBA32);
  if (!s) return nullptr;
  Color c = Color::FromRGBA(key.rgba);
  if (source) {
    SDL_Rect src{key.sx, key.sy, key.sw, key.sh};
    SDL_BlendMode old;
    SDL_GetSurfaceBlendMode(source, &old);
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    if (key.sw == key.w && key.sh == key.h) SDL_BlitSurface(source, &src, s, nullptr);
    else SDL_BlitScaled(source, &src, s, nullptr);
    SDL_SetSurfaceBlendMode(source, old);
    auto* px = static_cast<Uint8*>(s->pixels);
    if (key.rgba != 0xFFFFFFFFu)
      for (int y = 0; y < key.h; ++y)
        for (int x = 0; x < key.w; ++x) {
          Uint8* p = px + y * s->pitch + x * 4;
          p[0] = Uint8(p[0] * c.r + 0.5f);
          p[1] = Uint8(p[1] * c.g + 0.5f);
          p[2] = Uint8(p[2] * c.b + 0.5f);
          p[3] = Uint8(p[3] * c.a + 0.5f);
        }
  } else {
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, Uint8(c.r * 255 + 0.5f), Uint8(c.g * 255 + 0.5f),
                                         Uint8(c.b * 255 + 0.5f), Uint8(c.a * 255 + 0.5f)));
  }
  if (key.quarterTurns > 0) {
    SDL_Surface* turned = TurnSurface(s, key.quarterTurns);
    SDL_FreeSurface(s);
    s = turned;
    if (!s) return nullptr;
  }
  b.texture = SDL_CreateTextureFromSurface(renderer_, s);
  SDL_FreeSurface(s);
  if (b.texture) {
    SDL_SetTextureBlendMode(b.texture, SDL_BLENDMODE_BLEND);
    bakedPixels_ += size_t(key.w) * size_t(key.h);
  }
  if (bakedPixels_ > 24'000'000) TrimBaked();
  return b.texture;
}

void Renderer::TrimBaked() {
  // Drop what was not drawn for two seconds; when still too big, drop all but this frame's.
  for (int pass = 0; pass < 2; ++pass) {
    int64_t keepSince = pass == 0 ? frame_ - 120 : frame_;
    for (auto it = baked_.begin(); it != baked_.end();) {
      if (it->second.lastFrame < keepSince) {
        if (it->second.texture) {
          SDL_DestroyTexture(it->second.texture);
          bakedPixels_ -= size_t(it->first.w) * size_t(it->first.h);
        }
        it = baked_.erase(it);
      } else {
        ++it;
      }
    }
    if (bakedPixels_ <= 24'000'000) return;
  }
}

bool Renderer::DrawResizedNow(SDL_Surface* source, const BakeKey& key, const SDL_Rect& dst) {
  constexpr int kScratch = 512;
  if (!source || key.w > kScratch || key.h > kScratch || key.w <= 0 || key.h <= 0) return false;
  if (source->format->format != SDL_PIXELFORMAT_RGBA32) return false;
  if (!scratch_) {
    scratch_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kScratch, kScratch);
    if (!scratch_) return false;
    SDL_SetTextureBlendMode(scratch_, SDL_BLENDMODE_BLEND);
  }
  void* pixels = nullptr;
  int pitch = 0;
  SDL_Rect area{0, 0, key.w, key.h};
  // Locking waits for queued copies of the previous contents.
  if (SDL_LockTexture(scratch_, &area, &pixels, &pitch) != 0) return false;
  Color c = Color::FromRGBA(key.rgba);
  const uint32_t mr = uint32_t(c.r * 256), mg = uint32_t(c.g * 256), mb = uint32_t(c.b * 256), ma = uint32_t(c.a * 256);
  const auto* src = static_cast<const Uint8*>(source->pixels);
  for (int y = 0; y < key.h; ++y) {
    int sy = key.sy + int((int64_t(2 * y + 1) * key.sh) / (2 * key.h));
    const Uint8* row = src + sy * source->pitch;
    auto* out = reinterpret_cast<uint32_t*>(static_cast<Uint8*>(pixels) + y * pitch);
    for (int x = 0; x < key.w; ++x) {
      int sx = key.sx + int((int64_t(2 * x + 1) * key.sw) / (2 * key.w));
      const Uint8* p = row + sx * 4;
      out[x] = (((p[3] * ma) >> 8) << 24) | (((p[0] * mr) >> 8) << 16) | (((p[1] * mg) >> 8) << 8) | ((p[2] * mb) >> 8);
    }
  }
  SDL_UnlockTexture(scratch_);
  ++drawCalls_;
  SDL_RenderCopy(renderer_, scratch_, &area, &dst);
  return true;
}

void Renderer::DrawPicture(Picture& pic, Rect src, const Affine& m, Rect local, Color c) {
  SDL_Texture* tex = pic.Texture(renderer_);
  if (!tex) return;
  ClearIfPending();
  int turns = software_ && c.a > 0 ? QuarterTurns(m) : -1;
  if (turns >= 0) {
    SDL_Rect dst = ScreenBox(m, local);
    // Size in the picture's own orientation.
    int w = turns % 2 ? dst.h : dst.w, h = turns % 2 ? dst.w : dst.h;
    BakeKey key{pic.id(), int(std::lround(src.x)), int(std::lround(src.y)), int(std::lround(src.w)),
                int(std::lround(src.h)), w, h, c.ToRGBA(), turns};
    if (key.sw > 0 && key.sh > 0) {
      bool plain = turns == 0 && key.rgba == 0xFFFFFFFFu && key.sw == w && key.sh == h;
      if (!plain) {
        if (SDL_Texture* b = BakedCopy(key, pic.surface())) {
          ++drawCalls_;
          SDL_RenderCopy(renderer_, b, nullptr, &dst);
          return;
        }
        if (turns == 0 && DrawResizedNow(pic.surface(), key, dst)) return;
      }
    }
  }
  DrawQuad(tex, src, m, local, c);
}

void Renderer::DrawTriangles(SDL_Texture* tex, const std::vector<Vec2>& pts, const std::vector<Vec2>& uv,
                             const std::vector<int>& indices, Color c) {
  if (c.a <= 0.f || pts.empty() || indices.empty()) return;
  ClearIfPending();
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
  ClearIfPending();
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
