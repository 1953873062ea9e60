/*
 * Blends, resamples, blurs and exports float images, and supplies the distance functions, point
 * lists and noise used to draw on them. Pixels hold premultiplied colour, while colours passed as
 * arguments are plain; silhouette() converts one to the other and toRgba8() undoes it on export.
 * The compositing methods share one blend step, and the scaled and rotated ones first read the
 * source through a bilinear sampler. Shadows chain three stages: recolour the shape, blur it, then
 * composite it with an offset. The noise keeps no state, so equal coordinates and seeds repeat the
 * same result.
 */
#include "assetgen/Image.h"

namespace assetgen {

namespace {
// Source-over of a premultiplied colour scaled by opacity.
void BlendOver(Rgba& d, const Rgba& s, float opacity) {
  // The source colour already contains its alpha, so it is multiplied by opacity alone.
  // Half-transparent white (0.5 in all four channels) over opaque black gives 0.5 grey with alpha
  // 1.
  float a = s.a * opacity;
  float k = 1 - a;
  d.r = s.r * opacity + d.r * k;
  d.g = s.g * opacity + d.g * k;
  d.b = s.b * opacity + d.b * k;
  d.a = a + d.a * k;
}
}  // namespace

// Whole coordinates are pixel centres. Neighbours outside the image are skipped without rescaling
// the other weights, so edges fade to transparent: at u = -0.5 the first column counts half.
Rgba Image::SampleBilinear(float u, float v) const {
  // floor is needed here because a plain cast would turn -0.5 into 0 instead of -1.
  int iu = static_cast<int>(std::floor(u)), iv = static_cast<int>(std::floor(v));
  float fu = u - iu, fv = v - iv;
  Rgba acc{};
  for (int k = 0; k < 4; ++k) {
    int sx = iu + (k & 1), sy = iv + (k >> 1);
    if (sx < 0 || sy < 0 || sx >= w_ || sy >= h_) continue;
    float wgt = ((k & 1) ? fu : 1 - fu) * ((k >> 1) ? fv : 1 - fv);
    const Rgba& p = at(sx, sy);
    acc.r += p.r * wgt;
    acc.g += p.g * wgt;
    acc.b += p.b * wgt;
    acc.a += p.a * wgt;
  }
  return acc;
}

Rgba rgb(uint32_t hex, float alpha) {
  return {((hex >> 16) & 0xff) / 255.0f, ((hex >> 8) & 0xff) / 255.0f, (hex & 0xff) / 255.0f, alpha};
}

// Accepts exactly # and six hex digits in either case. On failure out is left untouched.
bool parseHexColor(std::string_view text, Rgba& out) {
  if (text.size() != 7 || text[0] != '#') return false;
  uint32_t v = 0;
  for (size_t i = 1; i < 7; ++i) {
    char c = text[i];
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  out = rgb(v);
  return true;
}

Rgba mix(Rgba a, Rgba b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Positive k moves towards white, negative towards black, and alpha is kept. A k of -0.3 leaves
// 70% of each channel; sizes above 1 would overshoot, since mix() does not clamp.
Rgba shade(Rgba c, float k) {
  Rgba target = k > 0 ? Rgba{1, 1, 1, c.a} : Rgba{0, 0, 0, c.a};
  return mix(c, target, std::fabs(k));
}

Rgba withAlpha(Rgba c, float a) {
  c.a = a;
  return c;
}

float luminance(Rgba c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

// Stops must be in rising order. Values beyond the ends take the end colours, and no stops gives a
// default colour. For stops at 0 and 0.5, t = 0.25 mixes them equally.
Rgba Gradient::at(float t) const {
  if (stops.empty()) return {};
  if (t <= stops.front().first) return stops.front().second;
  for (size_t i = 1; i < stops.size(); ++i) {
    if (t <= stops[i].first) {
      float span = stops[i].first - stops[i - 1].first;
      float k = span > 0 ? (t - stops[i - 1].first) / span : 1;
      return mix(stops[i - 1].second, stops[i].second, k);
    }
  }
  return stops.back().second;
}

// Alpha is scaled along with the colour to keep the pixels premultiplied. If coverage is shorter
// than the image, the remaining pixels stay as they are.
void Image::mask(const std::vector<float>& coverage) {
  for (size_t i = 0; i < px_.size() && i < coverage.size(); ++i) {
    float k = coverage[i];
    px_[i].r *= k;
    px_[i].g *= k;
    px_[i].b *= k;
    px_[i].a *= k;
  }
}

void Image::composite(const Image& src, int dx, int dy, float opacity) {
  for (int y = 0; y < src.h_; ++y) {
    int ty = y + dy;
    if (ty < 0 || ty >= h_) continue;
    for (int x = 0; x < src.w_; ++x) {
      int tx = x + dx;
      if (tx < 0 || tx >= w_) continue;
      const Rgba& s = src.at(x, y);
      float a = s.a * opacity;
      if (a <= 0) continue;
      BlendOver(at(tx, ty), s, opacity);
    }
  }
}

void Image::compositeScaled(const Image& src, float x, float y, float w, float h, float opacity) {
  if (src.empty() || w <= 0 || h <= 0) return;
  int x0 = std::max(0, static_cast<int>(std::floor(x))), y0 = std::max(0, static_cast<int>(std::floor(y)));
  int x1 = std::min(w_, static_cast<int>(std::ceil(x + w))), y1 = std::min(h_, static_cast<int>(std::ceil(y + h)));
  float sx = src.w_ / w, sy = src.h_ / h;
  for (int ty = y0; ty < y1; ++ty) {
    // The half-pixel shifts map centre to centre. At double size with y = 0, the first row reads
    // source position -0.25.
    float v = (ty + 0.5f - y) * sy - 0.5f;
    for (int tx = x0; tx < x1; ++tx) {
      float u = (tx + 0.5f - x) * sx - 0.5f;
      Rgba acc = src.SampleBilinear(u, v);
      float a = acc.a * opacity;
      if (a <= 0) continue;
      BlendOver(at(tx, ty), acc, opacity);
    }
  }
}

void Image::compositeRotated(const Image& src, float cx, float cy, float scale, float radians, float opacity) {
  if (src.empty() || scale <= 0) return;
  // Half the scaled diagonal covers the picture at any angle; the extra 2 pixels leave room for
  // soft edges.
  float half = 0.5f * std::hypot(static_cast<float>(src.w_), static_cast<float>(src.h_)) * scale + 2;
  int x0 = std::max(0, static_cast<int>(cx - half)), x1 = std::min(w_, static_cast<int>(cx + half) + 1);
  int y0 = std::max(0, static_cast<int>(cy - half)), y1 = std::min(h_, static_cast<int>(cy + half) + 1);
  // This is the inverse transform: for each target pixel the loop finds the source position, so no
  // holes appear. Hence the negated angle and the division by scale.
  float c = std::cos(-radians) / scale, s = std::sin(-radians) / scale;
  float scx = src.w_ / 2.0f, scy = src.h_ / 2.0f;
  for (int ty = y0; ty < y1; ++ty) {
    for (int tx = x0; tx < x1; ++tx) {
      float dx = tx + 0.5f - cx, dy = ty + 0.5f - cy;
      float u = dx * c - dy * s + scx - 0.5f, v = dx * s + dy * c + scy - 0.5f;
      if (u < -1 || v < -1 || u > src.w_ || v > src.h_) continue;
      Rgba acc = src.SampleBilinear(u, v);
      float a = acc.a * opacity;
      if (a <= 0) continue;
      BlendOver(at(tx, ty), acc, opacity);
    }
  }
}

namespace {
// One horizontal box-blur pass over rows (or columns when transposed by the caller).
void boxPass(const std::vector<Rgba>& in, std::vector<Rgba>& out, int w, int h, int r, bool horizontal) {
  int n = horizontal ? w : h, lines = horizontal ? h : w;
  float inv = 1.0f / (2 * r + 1);
  for (int line = 0; line < lines; ++line) {
    auto idx = [&](int i) {
      i = std::clamp(i, 0, n - 1);
      return horizontal ? static_cast<size_t>(line) * w + i : static_cast<size_t>(i) * w + line;
    };
    Rgba sum{};
    for (int i = -r; i <= r; ++i) {
      // Outside the picture counts as transparent, so edges fade out instead of smearing.
      if (i < 0 || i >= n) continue;
      const Rgba& p = in[idx(i)];
      sum.r += p.r, sum.g += p.g, sum.b += p.b, sum.a += p.a;
    }
    for (int i = 0; i < n; ++i) {
      Rgba& o = out[idx(i)];
      o = {sum.r * inv, sum.g * inv, sum.b * inv, sum.a * inv};
      // With r = 1, after writing pixel 5 the window gains pixel 7 and drops pixel 4. Both tests
      // mirror the rule that outside pixels add nothing.
      int add = i + r + 1, sub = i - r;
      if (add < n) {
        const Rgba& p = in[idx(add)];
        sum.r += p.r, sum.g += p.g, sum.b += p.b, sum.a += p.a;
      }
      if (sub >= 0) {
        const Rgba& p = in[idx(sub)];
        sum.r -= p.r, sum.g -= p.g, sum.b -= p.b, sum.a -= p.a;
      }
    }
  }
}
}  // namespace

// Three box blurs in a row come close to a Gaussian. Colour spreads up to three times the radius,
// but the size stays the same, so what crosses the border is lost.
Image Image::blurred(int radius) const {
  Image out = *this;
  if (radius <= 0 || empty()) return out;
  std::vector<Rgba> tmp(px_.size());
  for (int pass = 0; pass < 3; ++pass) {
    boxPass(out.px_, tmp, w_, h_, radius, true);
    boxPass(tmp, out.px_, w_, h_, radius, false);
  }
  return out;
}

Image Image::silhouette(Rgba c) const {
  Image out(w_, h_);
  for (size_t i = 0; i < px_.size(); ++i) {
    float a = px_[i].a * c.a;
    out.px_[i] = {c.r * a, c.g * a, c.b * a, a};
  }
  return out;
}

Image Image::flippedHorizontally() const {
  Image out(w_, h_);
  for (int y = 0; y < h_; ++y)
    for (int x = 0; x < w_; ++x) out.at(x, y) = at(w_ - 1 - x, y);
  return out;
}

std::vector<uint8_t> Image::toRgba8() const {
  std::vector<uint8_t> out(px_.size() * 4);
  for (size_t i = 0; i < px_.size(); ++i) {
    const Rgba& p = px_[i];
    float a = clamp01(p.a);
    // Nearly transparent pixels are written with black colour, which avoids dividing by zero.
    float inv = a > 1e-6f ? 1.0f / a : 0.0f;
    auto q = [](float v) { return static_cast<uint8_t>(std::lround(clamp01(v) * 255.0f)); };
    out[i * 4 + 0] = q(p.r * inv);
    out[i * 4 + 1] = q(p.g * inv);
    out[i * 4 + 2] = q(p.b * inv);
    out[i * 4 + 3] = q(a);
  }
  return out;
}

// The 2-pixel margin leaves room for soft edges. A shape wholly outside the image gives a box
// whose end is not beyond its start, so a loop over it does nothing.
Box boxAround(const Image& img, float cx, float cy, float rx, float ry) {
  Box b{static_cast<int>(std::floor(cx - rx - 2)), static_cast<int>(std::floor(cy - ry - 2)),
        static_cast<int>(std::ceil(cx + rx + 2)), static_cast<int>(std::ceil(cy + ry + 2))};
  b.x0 = std::max(b.x0, 0);
  b.y0 = std::max(b.y0, 0);
  b.x1 = std::min(b.x1, img.width());
  b.y1 = std::min(b.y1, img.height());
  return b;
}

float sdPolygon(float x, float y, const std::vector<Vec2>& v) {
  if (v.size() < 3) return 1e9f;
  Vec2 p{x, y};
  float d = dot(p - v[0], p - v[0]);
  float s = 1;
  for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i, ++i) {
    Vec2 e = v[j] - v[i], w = p - v[i];
    // Clamping finds the nearest point on the edge itself, not on its endless line. The small
    // minimum keeps repeated points from dividing by zero.
    Vec2 b = w - e * std::clamp(dot(w, e) / std::max(dot(e, e), 1e-9f), 0.0f, 1.0f);
    d = std::min(d, dot(b, b));
    bool c1 = p.y >= v[i].y, c2 = p.y < v[j].y, c3 = e.x * w.y > e.y * w.x;
    // Each edge crossed by a ray from the point flips the sign, so inside ends up negative
    // whichever way the points are ordered.
    if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
  }
  return s * std::sqrt(d);
}

// Needs a1 to be at least a0. For an arc from pi to 2 pi, a point straight above the centre has
// angle -pi/2, which is shifted to 3 pi/2 and so counts as on the arc.
float sdArc(float x, float y, float cx, float cy, float r, float a0, float a1, float halfWidth) {
  float ang = std::atan2(y - cy, x - cx);
  // Bring the angle into [a0, a0 + 2pi).
  while (ang < a0) ang += 2 * kPi;
  while (ang >= a0 + 2 * kPi) ang -= 2 * kPi;
  if (ang <= a1) return std::fabs(std::hypot(x - cx, y - cy) - r) - halfWidth;
  // Beyond the ends, the distance to the nearer end point is used, which gives the stroke round
  // caps.
  Vec2 e0{cx + r * std::cos(a0), cy + r * std::sin(a0)}, e1{cx + r * std::cos(a1), cy + r * std::sin(a1)};
  float d0 = std::hypot(x - e0.x, y - e0.y), d1 = std::hypot(x - e1.x, y - e1.y);
  return std::min(d0, d1) - halfWidth;
}

// Starts at the top and alternates outer and inner radius, giving 2n points; for n = 5 they are 36
// degrees apart.
std::vector<Vec2> starPoints(float cx, float cy, int n, float rOuter, float rInner, float turn) {
  std::vector<Vec2> pts;
  for (int i = 0; i < 2 * n; ++i) {
    float a = -kPi / 2 + turn + i * kPi / n;
    float r = (i % 2 == 0) ? rOuter : rInner;
    pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return pts;
}

std::vector<Vec2> regularPolygon(float cx, float cy, int n, float r, float turn) {
  std::vector<Vec2> pts;
  for (int i = 0; i < n; ++i) {
    float a = -kPi / 2 + turn + i * 2 * kPi / n;
    pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return pts;
}

uint32_t hash32(uint32_t v) {
  v ^= v >> 16;
  v *= 0x7feb352dU;
  v ^= v >> 15;
  v *= 0x846ca68bU;
  v ^= v >> 16;
  return v;
}

// The low 24 bits fit a float exactly, so the result is at least 0 and stays below 1.
float hashUnit(uint32_t v) { return (hash32(v) & 0xffffff) / 16777216.0f; }

namespace {
float lattice(int x, int y, uint32_t seed) {
  return hashUnit(static_cast<uint32_t>(x) * 73856093U ^ static_cast<uint32_t>(y) * 19349663U ^ seed * 83492791U);
}
}  // namespace

float valueNoise(float x, float y, uint32_t seed) {
  int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
  float fx = x - ix, fy = y - iy;
  // This easing has zero slope at both ends, so the grid cells join without visible creases.
  float ux = fx * fx * (3 - 2 * fx), uy = fy * fy * (3 - 2 * fy);
  float a = lattice(ix, iy, seed), b = lattice(ix + 1, iy, seed);
  float c = lattice(ix, iy + 1, seed), d = lattice(ix + 1, iy + 1, seed);
  return a + (b - a) * ux + (c - a) * uy + (a - b - c + d) * ux * uy;
}

// Adds layers of rising frequency and halved strength, then divides by the total strength to stay
// in the range of one layer. octaves must be at least 1, or the result is 0 / 0.
float fbm(float x, float y, uint32_t seed, int octaves) {
  float sum = 0, amp = 0.5f, norm = 0;
  for (int i = 0; i < octaves; ++i) {
    sum += amp * valueNoise(x, y, seed + static_cast<uint32_t>(i) * 1013U);
    norm += amp;
    x *= 2.03f;
    y *= 2.03f;
    amp *= 0.5f;
  }
  return sum / norm;
}

// Call this before drawing the shape, which should lie on top. The blur happens at the shape's own
// size, so leave some empty border around it.
void drawShadowOf(Image& dst, const Image& shape, int dx, int dy, int blur, Rgba color) {
  Image s = shape.silhouette(color).blurred(blur);
  dst.composite(s, dx, dy);
}

}  // namespace assetgen
