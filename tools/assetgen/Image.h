// A small software rasteriser: premultiplied float RGBA pictures, shapes given as signed
// distance functions (negative inside, in pixels) so every edge is anti-aliased the same way.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace assetgen {

constexpr float kPi = 3.14159265358979f;

struct Vec2 {
  float x = 0, y = 0;
};
inline Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
inline Vec2 operator*(Vec2 a, float k) { return {a.x * k, a.y * k}; }
inline float dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
inline float length(Vec2 a) { return std::sqrt(dot(a, a)); }
inline Vec2 rotate(Vec2 p, float radians) {
  float c = std::cos(radians), s = std::sin(radians);
  return {p.x * c - p.y * s, p.x * s + p.y * c};
}

inline float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
inline float smoothstep(float e0, float e1, float x) {
  float t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

// Straight (not premultiplied) colour, components 0..1 in sRGB.
struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;
};

Rgba rgb(uint32_t hex, float alpha = 1.0f);
// "#rrggbb"; false when the text is not such a colour.
bool parseHexColor(std::string_view text, Rgba& out);
Rgba mix(Rgba a, Rgba b, float t);
// k > 0 moves towards white, k < 0 towards black, by |k|.
Rgba shade(Rgba c, float k);
Rgba withAlpha(Rgba c, float a);
float luminance(Rgba c);

// Colour stops along 0..1.
struct Gradient {
  std::vector<std::pair<float, Rgba>> stops;
  Rgba at(float t) const;
};

class Image {
public:
  Image() = default;
  Image(int w, int h) : w_(w), h_(h), px_(static_cast<size_t>(w) * h) {}

  int width() const { return w_; }
  int height() const { return h_; }
  bool empty() const { return px_.empty(); }
  // Premultiplied pixel.
  Rgba& at(int x, int y) { return px_[static_cast<size_t>(y) * w_ + x]; }
  const Rgba& at(int x, int y) const { return px_[static_cast<size_t>(y) * w_ + x]; }
  // Premultiplied colour at a fractional pixel position; outside the picture counts as clear.
  Rgba SampleBilinear(float u, float v) const;

  // Source-over of a straight colour with the given coverage.
  void blend(int x, int y, Rgba c, float coverage) {
    float a = c.a * coverage;
    if (a <= 0) return;
    Rgba& d = at(x, y);
    float k = 1 - a;
    d.r = c.r * a + d.r * k;
    d.g = c.g * a + d.g * k;
    d.b = c.b * a + d.b * k;
    d.a = a + d.a * k;
  }
  // Additive light (for glows and sparkles); alpha grows by the added light.
  void add(int x, int y, Rgba c, float coverage) {
    float a = c.a * coverage;
    if (a <= 0) return;
    Rgba& d = at(x, y);
    d.r += c.r * a;
    d.g += c.g * a;
    d.b += c.b * a;
    d.a = std::min(1.0f, d.a + a);
  }
  // Keeps only what lies inside a coverage mask (0..1 per pixel, same size).
  void mask(const std::vector<float>& coverage);

  // Source-over of another premultiplied picture at an offset, scaled by opacity.
  void composite(const Image& src, int dx, int dy, float opacity = 1.0f);
  // Same, resampled (bilinear) into the rectangle x, y, w, h.
  void compositeScaled(const Image& src, float x, float y, float w, float h, float opacity = 1.0f);
  // Same, turned by `radians` (clockwise on screen) and scaled about the source's centre, which
  // lands on (cx, cy).
  void compositeRotated(const Image& src, float cx, float cy, float scale, float radians, float opacity = 1.0f);
  // Box blur, three passes (close to a Gaussian with sigma ~ radius / 1.7).
  Image blurred(int radius) const;
  // Every pixel recoloured to c, keeping its alpha: a silhouette for shadows and glows.
  Image silhouette(Rgba c) const;
  Image flippedHorizontally() const;
  // Straight 8-bit RGBA, row by row.
  std::vector<uint8_t> toRgba8() const;

private:
  int w_ = 0, h_ = 0;
  std::vector<Rgba> px_;
};

// Integer pixel bounds, clipped to a picture.
struct Box {
  int x0, y0, x1, y1;  // x1, y1 exclusive
};
Box boxAround(const Image& img, float cx, float cy, float rx, float ry);
inline Box fullBox(const Image& img) { return {0, 0, img.width(), img.height()}; }

// Fills every pixel of the box whose distance is below zero (anti-aliased over one pixel),
// coloured by paint(x, y).
template <class Sdf, class Paint>
void fillShape(Image& img, Box box, Sdf&& sdf, Paint&& paint, bool additive = false) {
  for (int y = box.y0; y < box.y1; ++y) {
    for (int x = box.x0; x < box.x1; ++x) {
      float px = x + 0.5f, py = y + 0.5f;
      float cov = clamp01(0.5f - sdf(px, py));
      if (!(cov > 0)) continue;  // also skips NaN distances
      Rgba c = paint(px, py);
      if (additive)
        img.add(x, y, c, cov);
      else
        img.blend(x, y, c, cov);
    }
  }
}

// Signed distances (negative inside).
inline float sdCircle(float x, float y, float cx, float cy, float r) {
  return std::hypot(x - cx, y - cy) - r;
}
// Rectangle centred on cx, cy with half sizes hx, hy and corner radius r.
inline float sdRoundRect(float x, float y, float cx, float cy, float hx, float hy, float r) {
  float qx = std::fabs(x - cx) - hx + r, qy = std::fabs(y - cy) - hy + r;
  float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
  return std::hypot(ox, oy) + std::min(std::max(qx, qy), 0.0f) - r;
}
inline float sdSegment(float x, float y, Vec2 a, Vec2 b, float halfWidth) {
  Vec2 p{x, y}, pa = p - a, ba = b - a;
  float h = std::clamp(dot(pa, ba) / std::max(dot(ba, ba), 1e-6f), 0.0f, 1.0f);
  return length(pa - ba * h) - halfWidth;
}
inline float sdRing(float x, float y, float cx, float cy, float r, float halfWidth) {
  return std::fabs(std::hypot(x - cx, y - cy) - r) - halfWidth;
}
inline float sdEllipse(float x, float y, float cx, float cy, float rx, float ry) {
  // A cheap approximation, good enough for soft shadows and highlights.
  float dx = (x - cx) / rx, dy = (y - cy) / ry;
  float k = std::sqrt(dx * dx + dy * dy);
  return (k - 1) * std::min(rx, ry);
}
float sdPolygon(float x, float y, const std::vector<Vec2>& pts);
// Arc of a ring from angle a0 to a1 (radians, a0 < a1, y down), thickness 2 * halfWidth, round caps.
float sdArc(float x, float y, float cx, float cy, float r, float a0, float a1, float halfWidth);

inline float opUnion(float a, float b) { return std::min(a, b); }
inline float opSubtract(float a, float b) { return std::max(a, -b); }
inline float opIntersect(float a, float b) { return std::max(a, b); }

// Points of a star with n tips (first tip straight up), outer and inner radius.
std::vector<Vec2> starPoints(float cx, float cy, int n, float rOuter, float rInner, float turn = 0);
std::vector<Vec2> regularPolygon(float cx, float cy, int n, float r, float turn = 0);

// Paint helpers.
inline auto solid(Rgba c) {
  return [c](float, float) { return c; };
}
inline auto linear(Vec2 p0, Vec2 p1, Gradient g) {
  return [p0, p1, g = std::move(g)](float x, float y) {
    Vec2 d = p1 - p0;
    float t = dot(Vec2{x, y} - p0, d) / std::max(dot(d, d), 1e-6f);
    return g.at(t);
  };
}
inline auto radial(Vec2 c, float r, Gradient g) {
  return [c, r, g = std::move(g)](float x, float y) { return g.at(std::hypot(x - c.x, y - c.y) / r); };
}

// Value noise in 0..1 and its fractal sum; deterministic for a seed.
float valueNoise(float x, float y, uint32_t seed);
float fbm(float x, float y, uint32_t seed, int octaves = 4);
uint32_t hash32(uint32_t v);
float hashUnit(uint32_t v);  // 0..1

// Drop shadow / glow of a picture's shape: blurred silhouette drawn under it.
void drawShadowOf(Image& dst, const Image& shape, int dx, int dy, int blur, Rgba color);

}  // namespace assetgen
