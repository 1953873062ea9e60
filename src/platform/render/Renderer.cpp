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

using IRect = Renderer::IRect;

IRect Intersect(const IRect& a, const IRect& b) {
  int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

bool Overlap(const IRect& a, const IRect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

IRect Union(const IRect& a, const IRect& b) {
  int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
  return {x0, y0, x1 - x0, y1 - y0};
}

IRect Grow(const IRect& r, int by) { return {r.x - by, r.y - by, r.w + 2 * by, r.h + 2 * by}; }

// Every pixel a float rectangle can touch, with a pixel to spare for the renderer's rounding.
IRect Reach(const SDL_FRect& r) {
  float x0 = std::min(r.x, r.x + r.w), x1 = std::max(r.x, r.x + r.w);
  float y0 = std::min(r.y, r.y + r.h), y1 = std::max(r.y, r.y + r.h);
  int ix = int(std::floor(x0)) - 1, iy = int(std::floor(y0)) - 1;
  return {ix, iy, int(std::ceil(x1)) + 1 - ix, int(std::ceil(y1)) + 1 - iy};
}

// Whether the window's renderer draws on the CPU: SDL's software renderer, or OpenGL through a
// software rasteriser (as under a virtual X server, or a machine without a graphics driver).
bool DrawsOnCpu(SDL_Renderer* r) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(r, &info) != 0) return false;
  if (info.flags & SDL_RENDERER_SOFTWARE) return true;
  if (!info.name || std::strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned);
  auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  constexpr unsigned kGlRenderer = 0x1F01;
  const char* name = get ? reinterpret_cast<const char*>(get(kGlRenderer)) : nullptr;
  if (!name) return false;
  for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"})
    if (std::strstr(name, soft)) return true;
  return false;
}

SDL_Color ToSdl(Color c) {
  auto b = [](float v) { return Uint8(v <= 0 ? 0 : v >= 1 ? 255 : std::lround(v * 255.f)); };
  return {b(c.r), b(c.g), b(c.b), b(c.a)};
}
}  // namespace

Renderer::IRect Renderer::FitWindow(int width, int height, IRect usable, int frameTop, int frameBottom) {
  // The logical size when it fits; else as large as fits, the same shape, never larger than the
  // logical size (a bigger window would only blur the pictures).
  const int roomH = usable.h - frameTop - frameBottom;
  if (width <= 0 || height <= 0 || usable.w <= 0 || roomH <= 0) return {usable.x, usable.y, width, height};
  const double scale = std::min({1.0, double(usable.w) / width, double(roomH) / height});
  IRect out;
  out.w = std::max(1, int(std::floor(width * scale)));
  out.h = std::max(1, int(std::floor(height * scale)));
  out.x = usable.x + (usable.w - out.w) / 2;
  out.y = usable.y + frameTop + (roomH - out.h) / 2;
  return out;
}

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
    r->keepsFrame_ = true;
  } else {
    if (!(SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      error = SDL_GetError();
      return nullptr;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    // A portrait game on a landscape monitor: open at a size the screen's usable area (without
    // panels and docks) holds whole, title bar included, keeping the game's shape.
    SDL_Rect usable{0, 0, width, height};
    const bool knowsScreen = SDL_GetDisplayUsableBounds(0, &usable) == 0;
    const int guessedTitleBar = 32;
    IRect place = FitWindow(width, height, {usable.x, usable.y, usable.w, usable.h}, guessedTitleBar, 0);
    r->window_ = SDL_CreateWindow(title.c_str(), knowsScreen ? place.x : int(SDL_WINDOWPOS_CENTERED),
                                  knowsScreen ? place.y : int(SDL_WINDOWPOS_CENTERED), place.w, place.h,
                                  SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!r->window_) {
      error = SDL_GetError();
      return nullptr;
    }
    // With the window manager's real frame known, fit again (a thicker frame, or none at all).
    int top = 0, left = 0, bottom = 0, right = 0;
    if (knowsScreen && SDL_GetWindowBordersSize(r->window_, &top, &left, &bottom, &right) == 0 &&
        top + bottom != guessedTitleBar) {
      IRect again = FitWindow(width, height, {usable.x, usable.y, usable.w - left - right, usable.h}, top, bottom);
      if (again.w != place.w || again.h != place.h) {
        SDL_SetWindowSize(r->window_, again.w, again.h);
        SDL_SetWindowPosition(r->window_, again.x + left, again.y);
      }
    }
    r->renderer_ = SDL_CreateRenderer(r->window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!r->renderer_) r->renderer_ = SDL_CreateRenderer(r->window_, -1, SDL_RENDERER_SOFTWARE);
    if (r->renderer_ && DrawsOnCpu(r->renderer_)) {
      // Drawing happens on the CPU either way: drawn off-screen as headless, a changed frame
      // costs about its changed areas, and the window gets only those (the window's own
      // framebuffer, never a texture uploaded whole and stretched by the rasteriser).
      SDL_DestroyRenderer(r->renderer_);
      r->renderer_ = nullptr;
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
      r->target_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
      if (r->target_ && SDL_GetWindowSurface(r->window_)) {
        r->renderer_ = SDL_CreateSoftwareRenderer(r->target_);
        r->keepsFrame_ = r->fromSurface_ = r->renderer_ != nullptr;
      }
      if (!r->renderer_) {
        // No window framebuffer: back to a renderer on the window.
        if (r->target_) SDL_FreeSurface(r->target_);
        r->target_ = nullptr;
        r->renderer_ = SDL_CreateRenderer(r->window_, -1, 0);
      }
    }
    if (r->renderer_ && !r->fromSurface_) SDL_RenderSetLogicalSize(r->renderer_, width, height);
    // Frames are drawn into a texture of the logical size that keeps its pixels, so a frame
    // redraws only what changed and the window gets one copy of it; without render targets every
    // frame is drawn whole into the window.
    if (r->renderer_ && !r->fromSurface_ && SDL_RenderTargetSupported(r->renderer_)) {
      r->keptFrame_ = SDL_CreateTexture(r->renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width, height);
      if (r->keptFrame_) {
        SDL_SetTextureBlendMode(r->keptFrame_, SDL_BLENDMODE_NONE);
        r->keepsFrame_ = true;
      }
    }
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
  if (keptFrame_) SDL_DestroyTexture(keptFrame_);
  if (layer_) SDL_DestroyTexture(layer_);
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
  clear_ = clear;
  // A frame recorded but never presented is dropped: the target still shows the one before.
  next_.Reset();
  next_.clear = clear;
  pending_ = true;
}

bool Renderer::CurrentClip(IRect& out, bool& clipped) const {
  clipped = !clips_.empty();
  if (!clipped) return true;
  const Rect& c = clips_.back();
  out = {int(std::floor(c.x)), int(std::floor(c.y)), int(std::ceil(c.w)), int(std::ceil(c.h))};
  return !out.Empty();
}

void Renderer::Emit(Command cmd, IRect box) {
  IRect clip;
  bool clipped = false;
  if (!CurrentClip(clip, clipped)) return;  // empty clip: nothing may draw
  cmd.clipped = clipped;
  cmd.clip = clipped ? clip : IRect{0, 0, width_, height_};
  IRect b = Intersect(box, cmd.clip);
  b = Intersect(b, {0, 0, width_, height_});
  if (b.Empty()) return;
  cmd.bounds = b;
  next_.commands.push_back(cmd);
}

void Renderer::Present() {
  Flush();
  if (unchanged_) {
    // The window already shows this frame: presenting it again would only cost a whole redraw.
    ++skippedFrames_;
    return;
  }
  if (fromSurface_) PresentChangedAreas();
  else {
    SDL_RenderPresent(renderer_);
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(renderer_, &outW, &outH);
    lastPresentedPixels_ = int64_t(outW) * outH;
  }
  ++presentedFrames_;
}

Renderer::IRect Renderer::FittedArea(int outW, int outH, int width, int height) {
  const float scale = std::min(float(outW) / float(width), float(outH) / float(height));
  IRect area;
  area.w = std::clamp(int(std::floor(float(width) * scale)), 0, outW);
  area.h = std::clamp(int(std::floor(float(height) * scale)), 0, outH);
  area.x = (outW - area.w) / 2;
  area.y = (outH - area.h) / 2;
  return area;
}

void Renderer::PresentChangedAreas() {
  lastPresentedPixels_ = 0;
  SDL_Surface* out = SDL_GetWindowSurface(window_);  // made anew after a resize
  if (!out || toPresent_.empty()) {
    toPresent_.clear();
    return;
  }
  SDL_SetSurfaceBlendMode(target_, SDL_BLENDMODE_NONE);
  std::vector<SDL_Rect> rects;
  if (out->w == width_ && out->h == height_) {
    for (const IRect& d : toPresent_) {
      IRect c = Intersect(d, {0, 0, width_, height_});
      if (c.Empty()) continue;
      SDL_Rect r{c.x, c.y, c.w, c.h};
      SDL_Rect to = r;
      SDL_BlitSurface(target_, &r, out, &to);
      rects.push_back(r);
      lastPresentedPixels_ += int64_t(c.w) * c.h;
    }
  } else {
    // Letterboxed: the bars black, the frame stretched into the game area.
    IRect a = FittedArea(out->w, out->h, width_, height_);
    SDL_FillRect(out, nullptr, SDL_MapRGB(out->format, 0, 0, 0));
    SDL_Rect to{a.x, a.y, a.w, a.h};
    if (!a.Empty()) {
      if (out->format->format == target_->format->format) SDL_SoftStretchLinear(target_, nullptr, out, &to);
      else SDL_BlitScaled(target_, nullptr, out, &to);
    }
    rects.push_back({0, 0, out->w, out->h});
    lastPresentedPixels_ = int64_t(out->w) * out->h;
  }
  toPresent_.clear();
  if (!rects.empty()) SDL_UpdateWindowSurfaceRects(window_, rects.data(), int(rects.size()));
}

void Renderer::DrawQuad(SDL_Texture* tex, Rect src, const Affine& m, Rect local, Color c, uint64_t contentId) {
  if (c.a <= 0.f || local.w == 0 || local.h == 0) return;
  ++drawCalls_;
  SDL_Color sc = ToSdl(c);
  Command cmd;
  cmd.texture = tex;
  cmd.content = tex ? contentId : 0;
  cmd.color[0] = sc.r;
  cmd.color[1] = sc.g;
  cmd.color[2] = sc.b;
  cmd.color[3] = sc.a;
  if (m.AxisAligned()) {
    // The common case (no turn, no mirror) takes the renderer's fast rectangle paths.
    Vec2 p0 = m.Apply({local.x, local.y});
    Vec2 p1 = m.Apply({local.x + local.w, local.y + local.h});
    SDL_FRect dst{p0.x, p0.y, p1.x - p0.x, p1.y - p0.y};
    cmd.dst[0] = dst.x;
    cmd.dst[1] = dst.y;
    cmd.dst[2] = dst.w;
    cmd.dst[3] = dst.h;
    IRect box = Reach(dst);
    if (!tex) {
      if (sc.a == 255) {
        // Opaque: a plain fill, far cheaper than blending on the software renderer.
        cmd.kind = Command::Fill;
        cmd.blend = false;
        Emit(cmd, box);
        return;
      }
      if (software_) {
        SDL_Rect idst{int(std::lround(dst.x)), int(std::lround(dst.y)), int(std::lround(dst.w)), int(std::lround(dst.h))};
        BakeKey key{0, 0, 0, 0, 0, idst.w, idst.h, c.ToRGBA(), 0};
        if (SDL_Texture* b = BakedCopy(key, nullptr)) {
          cmd.kind = Command::Copy;
          cmd.texture = b;
          cmd.content = baked_[key].id;
          cmd.key = key;
          std::fill(std::begin(cmd.color), std::end(cmd.color), 255);
          cmd.dst[0] = float(idst.x);
          cmd.dst[1] = float(idst.y);
          cmd.dst[2] = float(idst.w);
          cmd.dst[3] = float(idst.h);
          Emit(cmd, {idst.x, idst.y, idst.w, idst.h});
          return;
        }
      }
      cmd.kind = Command::Fill;
      cmd.blend = true;
      Emit(cmd, box);
      return;
    }
    cmd.kind = Command::CopyF;
    cmd.hasSrc = true;
    cmd.src = {int(std::lround(src.x)), int(std::lround(src.y)), int(std::lround(src.w)), int(std::lround(src.h))};
    Emit(cmd, box);
    return;
  }
  if (!tex && QuarterTurns(m) >= 0) {
    // A turned block is still a block.
    Affine straight = Affine::Translate({0, 0});
    SDL_Rect box = ScreenBox(m, local);
    DrawQuad(nullptr, {}, straight, {float(box.x), float(box.y), float(box.w), float(box.h)}, c, 0);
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
      cmd.kind = Command::CopyEx;
      cmd.dst[0] = centre.x - w / 2;
      cmd.dst[1] = centre.y - h / 2;
      cmd.dst[2] = w;
      cmd.dst[3] = h;
      cmd.hasSrc = true;
      cmd.src = {int(std::lround(src.x)), int(std::lround(src.y)), int(std::lround(src.w)), int(std::lround(src.h))};
      cmd.angle = -std::atan2(-m.b, m.a) * 180.0 / 3.14159265358979;  // SDL turns clockwise
      SDL_Rect turned = ScreenBox(m, local);
      Emit(cmd, Grow({turned.x, turned.y, turned.w, turned.h}, 2));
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
  std::vector<Vec2> pts(4), uv(4);
  for (int i = 0; i < 4; ++i) {
    pts[i] = m.Apply(corners[i]);
    uv[i] = uvs[i];
  }
  static const std::vector<int> idx{0, 1, 2, 0, 2, 3};
  --drawCalls_;  // counted once, by DrawTriangles
  DrawTriangles(tex, pts, uv, idx, c, contentId);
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
  // A copy without a single see-through pixel is drawn as a plain copy, several times cheaper
  // than blending and with the same result.
  bool opaque = true;
  for (int y = 0; y < s->h && opaque; ++y) {
    const auto* row = static_cast<const Uint8*>(s->pixels) + y * s->pitch;
    for (int x = 0; x < s->w; ++x)
      if (row[x * 4 + 3] != 255) {
        opaque = false;
        break;
      }
  }
  b.texture = SDL_CreateTextureFromSurface(renderer_, s);
  SDL_FreeSurface(s);
  if (b.texture) {
    b.id = NextContentId();
    SDL_SetTextureBlendMode(b.texture, opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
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

namespace {
constexpr int kScratch = 512;
}

bool Renderer::DrawResizedNow(SDL_Surface* source, const BakeKey& key, const SDL_Rect& dst, uint64_t pictureId) {
  if (!source || key.w > kScratch || key.h > kScratch || key.w <= 0 || key.h <= 0) return false;
  if (source->format->format != SDL_PIXELFORMAT_RGBA32) return false;
  if (!scratch_) {
    scratch_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kScratch, kScratch);
    if (!scratch_) return false;
    SDL_SetTextureBlendMode(scratch_, SDL_BLENDMODE_BLEND);
  }
  ++drawCalls_;
  Command cmd;
  cmd.kind = Command::Resized;
  cmd.source = source;
  cmd.texture = scratch_;
  cmd.content = pictureId;
  cmd.key = key;
  cmd.dst[0] = float(dst.x);
  cmd.dst[1] = float(dst.y);
  cmd.dst[2] = float(dst.w);
  cmd.dst[3] = float(dst.h);
  Emit(cmd, {dst.x, dst.y, dst.w, dst.h});
  return true;
}

void Renderer::ExecuteResized(const Command& cmd) {
  const BakeKey& key = cmd.key;
  SDL_Surface* source = cmd.source;
  void* pixels = nullptr;
  int pitch = 0;
  SDL_Rect area{0, 0, key.w, key.h};
  // Locking waits for queued copies of the previous contents.
  if (SDL_LockTexture(scratch_, &area, &pixels, &pitch) != 0) return;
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
  SDL_Rect dst{int(cmd.dst[0]), int(cmd.dst[1]), int(cmd.dst[2]), int(cmd.dst[3])};
  SDL_RenderCopy(renderer_, scratch_, &area, &dst);
}

void Renderer::DrawPicture(Picture& pic, Rect src, const Affine& m, Rect local, Color c) {
  SDL_Texture* tex = pic.Texture(renderer_);
  if (!tex) return;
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
          Command cmd;
          cmd.kind = Command::Copy;
          cmd.texture = b;
          cmd.content = baked_[key].id;
          cmd.key = key;
          cmd.dst[0] = float(dst.x);
          cmd.dst[1] = float(dst.y);
          cmd.dst[2] = float(dst.w);
          cmd.dst[3] = float(dst.h);
          Emit(cmd, {dst.x, dst.y, dst.w, dst.h});
          return;
        }
        if (turns == 0 && DrawResizedNow(pic.surface(), key, dst, pic.id())) return;
      }
    }
  }
  DrawQuad(tex, src, m, local, c, pic.id());
}

void Renderer::DrawTriangles(SDL_Texture* tex, const std::vector<Vec2>& pts, const std::vector<Vec2>& uv,
                             const std::vector<int>& indices, Color c, uint64_t contentId) {
  if (c.a <= 0.f || pts.empty() || indices.empty()) return;
  ++drawCalls_;
  SDL_Color sc = ToSdl(c);
  Command cmd;
  cmd.kind = Command::Geometry;
  cmd.texture = tex;
  cmd.content = tex ? contentId : 0;
  cmd.color[0] = sc.r;
  cmd.color[1] = sc.g;
  cmd.color[2] = sc.b;
  cmd.color[3] = sc.a;
  cmd.firstPoint = uint32_t(next_.points.size());
  cmd.pointCount = uint32_t(pts.size());
  cmd.firstIndex = uint32_t(next_.indices.size());
  cmd.indexCount = uint32_t(indices.size());
  float x0 = pts[0].x, x1 = x0, y0 = pts[0].y, y1 = y0;
  for (size_t i = 0; i < pts.size(); ++i) {
    next_.points.push_back(pts[i]);
    next_.uvs.push_back(i < uv.size() ? uv[i] : Vec2{0, 0});
    x0 = std::min(x0, pts[i].x);
    x1 = std::max(x1, pts[i].x);
    y0 = std::min(y0, pts[i].y);
    y1 = std::max(y1, pts[i].y);
  }
  for (int i : indices) next_.indices.push_back(i);
  size_t before = next_.commands.size();
  Emit(cmd, Reach({x0, y0, x1 - x0, y1 - y0}));
  if (next_.commands.size() == before) {  // not drawn: its points go too
    next_.points.resize(cmd.firstPoint);
    next_.uvs.resize(cmd.firstPoint);
    next_.indices.resize(cmd.firstIndex);
  }
}

void Renderer::PushClip(Rect screen) {
  if (!clips_.empty()) {
    const Rect& o = clips_.back();
    float x0 = std::max(o.x, screen.x), y0 = std::max(o.y, screen.y);
    float x1 = std::min(o.x + o.w, screen.x + screen.w), y1 = std::min(o.y + o.h, screen.y + screen.h);
    screen = {x0, y0, std::max(0.f, x1 - x0), std::max(0.f, y1 - y0)};
  }
  clips_.push_back(screen);
}

void Renderer::PopClip() {
  if (!clips_.empty()) clips_.pop_back();
}

bool Renderer::SaveScreenshot(const std::string& pngPath, std::string& error) {
  // A window's back buffer holds nothing after a present: the frame is drawn into it afresh.
  if (window_) Invalidate();
  Flush();
  if (fromSurface_) {
    // What the window shows: the frame presented, then read from the window's own pixels.
    PresentChangedAreas();
    SDL_Surface* out = SDL_GetWindowSurface(window_);
    if (!out) {
      error = SDL_GetError();
      return false;
    }
    IRect a = FittedArea(out->w, out->h, width_, height_);
    if (a.Empty()) {
      error = "the window has no game area to capture";
      return false;
    }
    SDL_Surface* shot = SDL_CreateRGBSurfaceWithFormat(0, a.w, a.h, 32, SDL_PIXELFORMAT_RGBA32);
    if (!shot) {
      error = SDL_GetError();
      return false;
    }
    SDL_Rect from{a.x, a.y, a.w, a.h};
    SDL_SetSurfaceBlendMode(out, SDL_BLENDMODE_NONE);
    bool ok = SDL_BlitSurface(out, &from, shot, nullptr) == 0;
    if (!ok) error = SDL_GetError();
    auto* px = static_cast<Uint8*>(shot->pixels);
    for (int y = 0; ok && y < a.h; ++y)
      for (int x = 0; x < a.w; ++x) px[y * shot->pitch + x * 4 + 3] = 255;
    if (ok && IMG_SavePNG(shot, pngPath.c_str()) != 0) {
      error = IMG_GetError();
      ok = false;
    }
    SDL_FreeSurface(shot);
    return ok;
  }
  int w = width_, h = height_;
  SDL_Rect area{0, 0, w, h};
  if (window_) {
    // The game area of the window (letterbox bars left out), in output pixels, worked out as the
    // renderer fits the logical size: the scale that fits, the area's size rounded down and
    // centred. The viewport the renderer reports is in whole logical units, which scaled back up
    // can miss the real area by a pixel or more; the area is named explicitly and kept inside the
    // output, so the reader never writes more than the w×h the picture holds.
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(renderer_, &outW, &outH);
    const float scale = std::min(float(outW) / float(width_), float(outH) / float(height_));
    area.w = std::clamp(int(std::floor(float(width_) * scale)), 0, outW);
    area.h = std::clamp(int(std::floor(float(height_) * scale)), 0, outH);
    area.x = (outW - area.w) / 2;
    area.y = (outH - area.h) / 2;
    w = area.w;
    h = area.h;
  }
  if (w <= 0 || h <= 0) {
    error = "the window has no game area to capture";
    return false;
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
    ok = SDL_RenderReadPixels(renderer_, &area, SDL_PIXELFORMAT_RGBA32, shot->pixels, shot->pitch) == 0;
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

void Renderer::Execute(const DisplayList& list, const Command& cmd, const IRect* clip) {
  if (clip) {
    SDL_Rect r{clip->x, clip->y, clip->w, clip->h};
    SDL_RenderSetClipRect(renderer_, &r);
  } else {
    SDL_RenderSetClipRect(renderer_, nullptr);
  }
  SDL_Rect src{cmd.src.x, cmd.src.y, cmd.src.w, cmd.src.h};
  const SDL_Rect* srcp = cmd.hasSrc ? &src : nullptr;
  SDL_FRect fdst{cmd.dst[0], cmd.dst[1], cmd.dst[2], cmd.dst[3]};
  switch (cmd.kind) {
    case Command::Fill:
      if (!cmd.blend) SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
      SDL_SetRenderDrawColor(renderer_, cmd.color[0], cmd.color[1], cmd.color[2], cmd.color[3]);
      SDL_RenderFillRectF(renderer_, &fdst);
      if (!cmd.blend) SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
      return;
    case Command::Copy: {
      SDL_Rect dst{int(cmd.dst[0]), int(cmd.dst[1]), int(cmd.dst[2]), int(cmd.dst[3])};
      SDL_RenderCopy(renderer_, cmd.texture, srcp, &dst);
      return;
    }
    case Command::CopyF:
      SDL_SetTextureColorMod(cmd.texture, cmd.color[0], cmd.color[1], cmd.color[2]);
      SDL_SetTextureAlphaMod(cmd.texture, cmd.color[3]);
      SDL_RenderCopyF(renderer_, cmd.texture, srcp, &fdst);
      return;
    case Command::CopyEx:
      SDL_SetTextureColorMod(cmd.texture, 255, 255, 255);
      SDL_SetTextureAlphaMod(cmd.texture, 255);
      SDL_RenderCopyExF(renderer_, cmd.texture, srcp, &fdst, cmd.angle, nullptr, SDL_FLIP_NONE);
      return;
    case Command::Geometry: {
      std::vector<SDL_Vertex> v(cmd.pointCount);
      SDL_Color sc{cmd.color[0], cmd.color[1], cmd.color[2], cmd.color[3]};
      for (uint32_t i = 0; i < cmd.pointCount; ++i) {
        const Vec2& p = list.points[cmd.firstPoint + i];
        const Vec2& t = list.uvs[cmd.firstPoint + i];
        v[i].position = {p.x, p.y};
        v[i].color = sc;
        v[i].tex_coord = {t.x, t.y};
      }
      SDL_RenderGeometry(renderer_, cmd.texture, v.data(), int(v.size()), list.indices.data() + cmd.firstIndex,
                         int(cmd.indexCount));
      return;
    }
    case Command::Resized:
      ExecuteResized(cmd);
      return;
  }
}

void Renderer::DrawWhole(const DisplayList& list) {
  const auto& cmds = list.commands;
  // A full-screen opaque background makes the clear unnecessary.
  bool covered = !cmds.empty() && cmds[0].kind == Command::Fill && !cmds[0].blend && !cmds[0].clipped &&
                 cmds[0].dst[0] <= 0 && cmds[0].dst[1] <= 0 && cmds[0].dst[0] + cmds[0].dst[2] >= float(width_) &&
                 cmds[0].dst[1] + cmds[0].dst[3] >= float(height_);
  if (!covered) {
    SDL_Color c = ToSdl(list.clear);
    SDL_RenderSetClipRect(renderer_, nullptr);
    SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, 255);
    SDL_RenderClear(renderer_);
  }
  for (const Command& cmd : cmds) Execute(list, cmd, cmd.clipped ? &cmd.clip : nullptr);
  SDL_RenderSetClipRect(renderer_, nullptr);
}

bool Renderer::SameCommand(const DisplayList& a, const Command& x, const DisplayList& b, const Command& y) const {
  if (x.kind != y.kind || x.blend != y.blend || x.hasSrc != y.hasSrc || x.clipped != y.clipped ||
      x.texture != y.texture || x.content != y.content || x.source != y.source || !(x.key == y.key) ||
      !(x.src == y.src) || !(x.clip == y.clip) || !(x.bounds == y.bounds) || x.angle != y.angle ||
      std::memcmp(x.dst, y.dst, sizeof x.dst) != 0 || std::memcmp(x.color, y.color, sizeof x.color) != 0)
    return false;
  if (x.texture && x.content == 0) return false;  // pixels unknown: may have changed
  if (x.kind != Command::Geometry) return true;
  if (x.pointCount != y.pointCount || x.indexCount != y.indexCount) return false;
  for (uint32_t i = 0; i < x.pointCount; ++i)
    if (!(a.points[x.firstPoint + i] == b.points[y.firstPoint + i]) ||
        !(a.uvs[x.firstPoint + i] == b.uvs[y.firstPoint + i]))
      return false;
  return std::equal(a.indices.begin() + x.firstIndex, a.indices.begin() + x.firstIndex + x.indexCount,
                    b.indices.begin() + y.firstIndex);
}

void Renderer::Differences(const DisplayList& a, DisplayList& b, std::vector<IRect>& out) const {
  // Calls matched in the same order draw the same pixels in the same order; a pixel that no
  // unmatched call touches therefore comes out as it was.
  constexpr size_t kLookAhead = 64;
  const auto& A = a.commands;
  auto& B = b.commands;
  size_t i = 0, j = 0;
  while (i < A.size() && j < B.size()) {
    if (SameCommand(a, A[i], b, B[j])) {
      B[j].age = std::min(A[i].age + 1, 1 << 20);
      ++i;
      ++j;
      continue;
    }
    size_t inA = 0, inB = 0;  // how far ahead the other's call reappears (0: not near)
    for (size_t k = i + 1; k < A.size() && k <= i + kLookAhead; ++k)
      if (SameCommand(a, A[k], b, B[j])) {
        inA = k - i;
        break;
      }
    for (size_t k = j + 1; k < B.size() && k <= j + kLookAhead; ++k)
      if (SameCommand(a, A[i], b, B[k])) {
        inB = k - j;
        break;
      }
    if (inA && (!inB || inA <= inB)) {
      for (size_t k = 0; k < inA; ++k) out.push_back(A[i + k].bounds);
      i += inA;
    } else if (inB) {
      for (size_t k = 0; k < inB; ++k) out.push_back(B[j + k].bounds);
      j += inB;
    } else {
      out.push_back(A[i++].bounds);
      out.push_back(B[j++].bounds);
    }
  }
  for (; i < A.size(); ++i) out.push_back(A[i].bounds);
  for (; j < B.size(); ++j) out.push_back(B[j].bounds);
}

bool Renderer::PrepareLayer(std::vector<char>& inLayer) {
  // Calls whose areas do not meet may be drawn in either order; so a still call can go beneath
  // every changing call before it, as long as it meets none of them.
  constexpr int kStill = 8;
  const auto& cmds = next_.commands;
  inLayer.assign(cmds.size(), 0);
  DisplayList under;
  under.clear = next_.clear;
  std::vector<IRect> above;
  for (size_t k = 0; k < cmds.size(); ++k) {
    const Command& cmd = cmds[k];
    bool still = cmd.age >= kStill;
    for (size_t u = 0; still && u < above.size(); ++u)
      if (Overlap(above[u], cmd.bounds)) still = false;
    if (!still) {
      above.push_back(cmd.bounds);
      continue;
    }
    inLayer[k] = 1;
    Command c = cmd;
    c.firstPoint = uint32_t(under.points.size());
    c.firstIndex = uint32_t(under.indices.size());
    for (uint32_t p = 0; p < cmd.pointCount; ++p) {
      under.points.push_back(next_.points[cmd.firstPoint + p]);
      under.uvs.push_back(next_.uvs[cmd.firstPoint + p]);
    }
    for (uint32_t q = 0; q < cmd.indexCount; ++q) under.indices.push_back(next_.indices[cmd.firstIndex + q]);
    under.commands.push_back(c);
  }
  if (under.commands.empty()) return false;
  bool same = layerList_.valid && layerList_.clear == under.clear && layerList_.commands.size() == under.commands.size();
  for (size_t k = 0; same && k < under.commands.size(); ++k)
    same = SameCommand(layerList_, layerList_.commands[k], under, under.commands[k]);
  if (same) return true;
  // Making the layer costs a whole frame: at most twice a second.
  if (frame_ - layerBuilt_ < 30) return false;
  if (!layer_) {
    if (!SDL_RenderTargetSupported(renderer_)) return false;
    layer_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width_, height_);
    if (!layer_) return false;
    SDL_SetTextureBlendMode(layer_, SDL_BLENDMODE_NONE);
  }
  layerBuilt_ = frame_;
  layerList_.valid = false;
  if (SDL_SetRenderTarget(renderer_, layer_) != 0) return false;
  DrawWhole(under);
  SDL_SetRenderTarget(renderer_, keptFrame_);
  layerList_ = std::move(under);
  layerList_.valid = true;
  return true;
}

bool Renderer::SameAsShown() {
  if (!window_ || !shown_.valid || !(shown_.clear == next_.clear)) return false;
  std::vector<IRect> dirty;
  Differences(shown_, next_, dirty);
  if (!dirty.empty()) return false;
  unchanged_ = true;
  std::swap(shown_, next_);  // keeps the ages Differences gave the calls
  shown_.valid = true;
  next_.Reset();
  return true;
}

bool Renderer::ChangedAreas(std::vector<IRect>& dirty) {
  Differences(shown_, next_, dirty);
  // A resized copy or triangles sample the picture from where the clipped part starts, so
  // drawn in part they could come out a pixel shifted: an area that touches one takes all of it.
  // A hardware renderer clips with a scissor, which leaves the sampling as it was: every
  // part is exact there.
  auto partIsExact = [this](const Command& c) {
    if (!software_) return true;
    if (c.kind == Command::Geometry) return false;
    if (c.kind != Command::CopyF) return true;
    return c.dst[2] == float(c.src.w) && c.dst[3] == float(c.src.h);
  };
  for (bool grown = true; grown && dirty.size() <= 256;) {
    grown = false;
    // Overlapping areas become one, so nothing is drawn twice.
    for (bool merged = true; merged;) {
      merged = false;
      for (size_t p = 0; p < dirty.size() && !merged; ++p)
        for (size_t q = p + 1; q < dirty.size(); ++q)
          if (Overlap(dirty[p], dirty[q])) {
            dirty[p] = Union(dirty[p], dirty[q]);
            dirty.erase(dirty.begin() + long(q));
            merged = true;
            break;
          }
      if (dirty.size() > 256) break;
    }
    for (IRect& d : dirty)
      for (const Command& cmd : next_.commands)
        if (!partIsExact(cmd) && Overlap(cmd.bounds, d) && !(Intersect(cmd.bounds, d) == cmd.bounds)) {
          d = Union(d, cmd.bounds);
          grown = true;
        }
  }
  int64_t area = 0;
  for (auto& d : dirty) area += int64_t(d.w) * d.h;
  // Past about half the screen the many clipped passes cost more than one whole frame.
  if (area * 2 > int64_t(width_) * height_ || dirty.size() > 256) return false;
  redrawnPixels_ = area;
  return true;
}

void Renderer::RedrawFromLayer(const IRect& d, const std::vector<char>& inLayer) {
  // What stands still under the change comes from the layer in one plain copy.
  SDL_Rect r{d.x, d.y, d.w, d.h};
  SDL_RenderSetClipRect(renderer_, &r);
  SDL_RenderCopy(renderer_, layer_, &r, &r);
  for (size_t k = 0; k < next_.commands.size(); ++k) {
    const Command& cmd = next_.commands[k];
    if (inLayer[k] || !Overlap(cmd.bounds, d)) continue;
    IRect clip = cmd.clipped ? Intersect(cmd.clip, d) : d;
    if (!clip.Empty()) Execute(next_, cmd, &clip);
  }
}

void Renderer::RedrawArea(const IRect& d) {
  bool covered = false;  // the first call over the area is an opaque fill hiding all of it
  for (const Command& cmd : next_.commands) {
    if (!Overlap(cmd.bounds, d)) continue;
    auto whole = [](float v) { return v == std::floor(v); };
    covered = cmd.kind == Command::Fill && !cmd.blend && Intersect(cmd.clip, d) == d &&
              std::all_of(std::begin(cmd.dst), std::end(cmd.dst), whole) && cmd.dst[0] <= float(d.x) && cmd.dst[1] <= float(d.y) && cmd.dst[0] + cmd.dst[2] >= float(d.x + d.w) &&
              cmd.dst[1] + cmd.dst[3] >= float(d.y + d.h);
    break;
  }
  if (!covered) {
    SDL_Color c = ToSdl(next_.clear);
    SDL_Rect r{d.x, d.y, d.w, d.h};
    SDL_RenderSetClipRect(renderer_, &r);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, 255);
    SDL_RenderFillRect(renderer_, &r);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  }
  for (const Command& cmd : next_.commands) {
    if (!Overlap(cmd.bounds, d)) continue;
    IRect clip = cmd.clipped ? Intersect(cmd.clip, d) : d;
    if (!clip.Empty()) Execute(next_, cmd, &clip);
  }
}

void Renderer::RedrawAreas(const std::vector<IRect>& dirty) {
  if (fromSurface_) toPresent_.insert(toPresent_.end(), dirty.begin(), dirty.end());
  std::vector<char> inLayer;
  bool layered = !dirty.empty() && PrepareLayer(inLayer);
  lastLayered_ = layered;
  for (const IRect& d : dirty) {
    if (layered) RedrawFromLayer(d, inLayer);
    else RedrawArea(d);
  }
  SDL_RenderSetClipRect(renderer_, nullptr);
}

void Renderer::ShowKeptFrame() {
  // The kept frame into the window's back buffer, letterboxed by the logical size.
  SDL_SetRenderTarget(renderer_, nullptr);
  SDL_RenderSetClipRect(renderer_, nullptr);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, keptFrame_, nullptr, nullptr);
}

void Renderer::Flush() {
  if (!pending_) return;
  pending_ = false;
  unchanged_ = false;
  if (wholeFramesLeft_ > 0) {
    --wholeFramesLeft_;
    shown_.valid = false;
  }
  // A frame that draws exactly what the window shows is neither drawn nor presented.
  if (SameAsShown()) return;
  if (keptFrame_) SDL_SetRenderTarget(renderer_, keptFrame_);
  bool whole = !keepsFrame_ || !shown_.valid || !(shown_.clear == next_.clear);
  std::vector<IRect> dirty;
  if (!whole) whole = !ChangedAreas(dirty);
  if (whole) {
    lastLayered_ = false;
    DrawWhole(next_);
    redrawnPixels_ = int64_t(width_) * height_;
    if (fromSurface_) toPresent_.assign(1, IRect{0, 0, width_, height_});
  } else {
    RedrawAreas(dirty);
  }
  lastWhole_ = whole;
  if (keptFrame_) ShowKeptFrame();
  std::swap(shown_, next_);
  shown_.valid = true;
  next_.Reset();
}

void Renderer::RedrawAll() {
  if (!shown_.valid) return;
  DrawWhole(shown_);
}

Vec2 Renderer::WindowToLogical(float x, float y) const {
  if (!window_) return {x, y};
  if (fromSurface_) {
    int outW = 0, outH = 0;
    SDL_GetWindowSizeInPixels(window_, &outW, &outH);
    IRect a = FittedArea(outW, outH, width_, height_);
    if (a.Empty()) return {x, y};
    return {(x - float(a.x)) * float(width_) / float(a.w), (y - float(a.y)) * float(height_) / float(a.h)};
  }
  float lx = x, ly = y;
  SDL_RenderWindowToLogical(renderer_, int(x), int(y), &lx, &ly);
  return {lx, ly};
}

}  // namespace platform
