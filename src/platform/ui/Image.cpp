/*
 * Paints an element's rectangle with a picture or a plain colour, whole or in part. Draw settles
 * the tinted colour, the destination and the clamped fill amount once, then the fill method picks
 * the path: sliced or stretched, a straight crop, or a triangle fan. Rectangles are in the
 * element's own space with y growing downward, and ctx.toScreen carries them to the screen. A
 * picture that yields no texture is drawn as a plain colour.
 */
#include "platform/ui/Image.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "platform/core/Engine.h"

namespace platform {

bool Image::SetSprite(std::string_view resourcePath) {
  sprite = Engine::Get().pictures().Load(resourcePath);
  return sprite != nullptr;
}

namespace {
void DrawSliced(Renderer& r, Picture& p, const Affine& m, Rect dst, Color c) {
  float L = float(p.borderLeft), T = float(p.borderTop), R = float(p.borderRight), B = float(p.borderBottom);
  // Corners shrink together when the element is smaller than the two borders.
  float kx = (L + R) > dst.w && (L + R) > 0 ? dst.w / (L + R) : 1.f;
  // With borders of 20 and 20 on an element 30 high, ky is 0.75 and each border is drawn 15 high;
  // the middle row then has no height and the loop skips it.
  float ky = (T + B) > dst.h && (T + B) > 0 ? dst.h / (T + B) : 1.f;
  float dl = L * kx, dr = R * kx, dt = T * ky, db = B * ky;
  float sx[4] = {0, L, float(p.width()) - R, float(p.width())};
  float sy[4] = {0, T, float(p.height()) - B, float(p.height())};
  float dx[4] = {dst.x, dst.x + dl, dst.x + dst.w - dr, dst.x + dst.w};
  float dy[4] = {dst.y, dst.y + dt, dst.y + dst.h - db, dst.y + dst.h};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      Rect s{sx[i], sy[j], sx[i + 1] - sx[i], sy[j + 1] - sy[j]};
      Rect d{dx[i], dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j]};
      if (s.w <= 0 || s.h <= 0 || d.w <= 0 || d.h <= 0) continue;
      r.DrawPicture(p, s, m, d, c);
    }
}

void DrawRadial(Renderer& r, SDL_Texture* tex, const Affine& m, Rect dst, float amount, bool anticlockwise, Color c) {
  // A fan around the centre, from 12 o'clock, through the rectangle's edge.
  constexpr int kSegments = 48;
  // The step count follows the amount, so the segments stay about equally fine: 0.25 gives 12
  // steps of 7.5 degrees.
  int steps = std::max(1, int(std::ceil(kSegments * amount)));
  std::vector<Vec2> pts, uv;
  std::vector<int> idx;
  Vec2 centre{dst.x + dst.w / 2, dst.y + dst.h / 2};
  pts.push_back(m.Apply(centre));
  uv.push_back({0.5f, 0.5f});
  for (int i = 0; i <= steps; ++i) {
    float a = amount * 2.f * 3.14159265f * float(i) / float(steps);
    // Angle 0 gives (0, -1), straight up; growing angles turn clockwise unless x is mirrored.
    float dirX = std::sin(a) * (anticlockwise ? -1.f : 1.f), dirY = -std::cos(a);
    // Stretch the unit direction out to the rectangle's border.
    float tx = std::fabs(dirX) > 1e-6f ? 0.5f / std::fabs(dirX) : 1e9f;
    float ty = std::fabs(dirY) > 1e-6f ? 0.5f / std::fabs(dirY) : 1e9f;
    // The nearer edge stops the ray. At 45 degrees both are 0.707 away, giving u = 1, v = 0, the
    // top right corner.
    float t = std::min(tx, ty);
    float u = 0.5f + dirX * t, v = 0.5f + dirY * t;
    pts.push_back(m.Apply({dst.x + u * dst.w, dst.y + v * dst.h}));
    uv.push_back({u, v});
    // Index 0 is the centre, so border point i sits at i + 1; each triangle joins the centre to
    // the previous and the current border point. The first point has no predecessor.
    if (i > 0) {
      idx.push_back(0);
      idx.push_back(i);
      idx.push_back(i + 1);
    }
  }
  r.DrawTriangles(tex, pts, uv, idx, c);
}
}  // namespace

void Image::Draw(DrawContext& ctx) {
  Color c = EffectiveColor(ctx);
  if (c.a <= 0) return;
  Renderer& r = *ctx.renderer;
  Rect dst{0, 0, ctx.size.x, ctx.size.y};
  SDL_Texture* tex = sprite ? sprite->Texture(r.sdl()) : nullptr;
  float pw = sprite ? float(sprite->width()) : 1.f, ph = sprite ? float(sprite->height()) : 1.f;
  // The smaller scale makes the whole picture fit: 200x100 in a 100x100 element gives k = 0.5, a
  // 100x50 picture at y = 25.
  if (tex && preserveAspect && pw > 0 && ph > 0) {
    float k = std::min(dst.w / pw, dst.h / ph);
    float w = pw * k, h = ph * k;
    dst = {(dst.w - w) / 2, (dst.h - h) / 2, w, h};
  }
  float amount = Clamp01(fillAmount);
  switch (fillMethod) {
    case FillMethod::None:
      // Borders count only here; the partial fills below treat the picture as one plain stretch.
      if (tex && sliced && sprite->HasBorder()) DrawSliced(r, *sprite, ctx.toScreen, dst, c);
      else if (tex) r.DrawPicture(*sprite, {0, 0, pw, ph}, ctx.toScreen, dst, c);
      else r.DrawQuad(nullptr, {}, ctx.toScreen, dst, c);
      return;
    case FillMethod::Horizontal: {
      if (amount <= 0) return;
      Rect d = dst, s{0, 0, pw, ph};
      // Source and destination shrink by the same fraction, so the picture is uncovered rather
      // than squeezed. At 0.25 and reversed, an element 100 wide draws its last quarter at x = 75.
      d.w = dst.w * amount;
      s.w = pw * amount;
      if (fillReverse) {
        d.x = dst.x + dst.w - d.w;
        s.x = pw - s.w;
      }
      if (tex) r.DrawPicture(*sprite, s, ctx.toScreen, d, c);
      else r.DrawQuad(nullptr, {}, ctx.toScreen, d, c);
      return;
    }
    case FillMethod::Vertical: {
      if (amount <= 0) return;
      Rect d = dst, s{0, 0, pw, ph};
      d.h = dst.h * amount;
      s.h = ph * amount;
      if (!fillReverse) {  // from the bottom up
        d.y = dst.y + dst.h - d.h;
        s.y = ph - s.h;
      }
      if (tex) r.DrawPicture(*sprite, s, ctx.toScreen, d, c);
      else r.DrawQuad(nullptr, {}, ctx.toScreen, d, c);
      return;
    }
    case FillMethod::Radial360:
      if (amount <= 0) return;
      if (amount >= 1) tex ? r.DrawPicture(*sprite, {0, 0, pw, ph}, ctx.toScreen, dst, c) : r.DrawQuad(nullptr, {}, ctx.toScreen, dst, c);
      else DrawRadial(r, tex, ctx.toScreen, dst, amount, fillReverse, c);
      return;
  }
}

}  // namespace platform
