#include "assetgen/Marble.h"

#include <cmath>

namespace assetgen {

namespace {

float fract(float v) { return v - std::floor(v); }

// 0 inside a band edge of thickness w around integer crossings of t, used for thin accent lines.
bool nearEdge(float t, float w) {
  float f = fract(t);
  return f < w || f > 1 - w;
}

float triangleWave(float t) { return 2 * std::fabs(fract(t) - 0.5f); }

}  // namespace

Rgba patternColor(const std::string& p, float u, float v, const std::array<Rgba, 3>& c) {
  const Rgba &c0 = c[0], &c1 = c[1], &c2 = c[2];
  float r = std::hypot(u, v);
  float th = std::atan2(v, u);
  if (p == "solid") {
    // Plain colour with a cloudy depth, so it still reads as a glass marble.
    float n = fbm(u * 2.2f + 3, v * 2.2f + 7, 11, 4);
    Rgba base = mix(c0, c1, smoothstep(-0.9f, 1.1f, v) * 0.55f);
    return mix(base, c2, smoothstep(0.55f, 0.8f, n) * 0.25f);
  }
  if (p == "stripes") {
    Vec2 q = rotate({u, v}, 0.6f);
    float t = q.x * 2.0f + 0.5f;
    if (nearEdge(t * 2, 0.06f)) return c2;
    return fract(t) < 0.5f ? c0 : c1;
  }
  if (p == "rings") {
    float t = r * 3.2f;
    if (nearEdge(t * 2, 0.07f) && r > 0.05f) return c2;
    return fract(t) < 0.5f ? c0 : c1;
  }
  if (p == "dots") {
    // Hexagonal lattice of dots.
    const float s = 0.52f;
    float row = std::round(v / (s * 0.866f));
    float off = (static_cast<int>(row) & 1) ? s * 0.5f : 0.0f;
    float col = std::round((u - off) / s);
    float dx = u - (col * s + off), dy = v - row * s * 0.866f;
    float d = std::hypot(dx, dy);
    if (d < 0.07f) return c2;
    if (d < 0.17f) return c1;
    return c0;
  }
  if (p == "swirl") {
    // Three broad curved arms, like a pinwheel.
    float s = std::sin(3 * th + 5.5f * r);
    if (std::fabs(s - 0.2f) < 0.12f && r > 0.08f) return c2;
    return s > 0.2f ? c1 : c0;
  }
  if (p == "star") {
    static const std::vector<Vec2> star = starPoints(0, 0.04f, 5, 0.82f, 0.36f);
    float d = sdPolygon(u, v, star);
    if (std::fabs(d) < 0.05f) return c2;
    return d < 0 ? c1 : c0;
  }
  if (p == "checker") {
    int a = static_cast<int>(std::floor(u * 2.4f + 10)), b = static_cast<int>(std::floor(v * 2.4f + 10));
    return ((a + b) & 1) ? c1 : c0;
  }
  if (p == "waves") {
    float t = v * 2.3f + 0.16f * std::sin(u * 7.0f);
    if (nearEdge(t * 2, 0.05f)) return c2;
    return fract(t) < 0.5f ? c0 : c1;
  }
  if (p == "spiral") {
    // One thin Archimedean line winding out from the centre.
    const float pitch = 0.3f;
    float turns = (th + kPi) / (2 * kPi);
    float t = (r / pitch) - turns;
    float f = fract(t);
    float w = std::fabs(f - 0.5f);
    if (r < 0.07f) return c1;
    if (w < 0.06f) return c2;
    if (w < 0.17f) return c1;
    return c0;
  }
  if (p == "gem") {
    // A cut stone: an octagonal table and eight crown facets, each lit differently.
    int sector = static_cast<int>(std::floor((th + kPi) / (2 * kPi / 8)));
    float secA = (sector + 0.5f) * (2 * kPi / 8) - kPi;
    float radial = r * std::cos(th - secA);  // distance to centre along the facet's normal
    bool table = radial < 0.42f;
    float edge = std::fabs(radial - 0.42f);
    float angEdge = std::fabs(std::sin(th - (sector * (2 * kPi / 8) - kPi))) * r;
    if (edge < 0.03f || (!table && angEdge < 0.025f)) return c2;
    if (table) return mix(c0, c2, 0.18f);
    float k = hashUnit(static_cast<uint32_t>(sector) * 7 + 3);
    return mix(c0, c1, 0.25f + 0.6f * k);
  }
  if (p == "split") {
    float s = u + 0.28f * std::sin(v * kPi);
    if (std::fabs(s) < 0.07f) return c2;
    return s < 0 ? c0 : c1;
  }
  if (p == "crescent") {
    float outer = std::hypot(u + 0.08f, v) - 0.66f;
    float inner = std::hypot(u - 0.2f, v + 0.12f) - 0.55f;
    float d = opSubtract(outer, inner);
    float dot = std::hypot(u - 0.42f, v - 0.28f) - 0.11f;
    if (dot < 0) return c2;
    if (std::fabs(d) < 0.045f) return c2;
    return d < 0 ? c1 : c0;
  }
  if (p == "zigzag") {
    float t = v * 2.2f + 0.35f * triangleWave(u * 2.2f);
    if (nearEdge(t * 2, 0.06f)) return c2;
    return fract(t) < 0.5f ? c0 : c1;
  }
  if (p == "petals") {
    float petal = 0.85f * std::pow(std::fabs(std::cos(3 * th)), 0.7f);
    if (r < 0.18f) return c2;
    if (r < petal) return (r > petal - 0.06f) ? mix(c1, c2, 0.5f) : c1;
    return c0;
  }
  if (p == "grid") {
    const float s = 0.42f;
    float gu = u / s + 0.5f, gv = v / s + 0.5f;
    bool lu = nearEdge(gu, 0.1f), lv = nearEdge(gv, 0.1f);
    if (lu && lv) return c2;
    if (lu || lv) return c1;
    return c0;
  }
  if (p == "target") {
    bool cross = (std::fabs(u) < 0.045f || std::fabs(v) < 0.045f) && r > 0.24f && r < 0.95f;
    if (cross) return c2;
    if (r < 0.2f) return c1;
    if (r > 0.44f && r < 0.6f) return c1;
    if (std::fabs(r - 0.2f) < 0.03f || std::fabs(r - 0.6f) < 0.03f || std::fabs(r - 0.44f) < 0.03f) return c2;
    return c0;
  }
  return c0;
}

namespace {

struct SphereLook {
  std::string pattern;
  std::array<Rgba, 3> colors;
  int rarity;
};

Image renderSphere(const SphereLook& look, int size) {
  Image img(size, size);
  const float cx = size * 0.5f, cy = size * 0.5f, R = size * 0.46f;
  const int ss = 3;  // supersampling per axis: pattern edges are hard, so sample them finely
  const float lx = -0.42f, ly = -0.58f, lz = 0.7f;  // light from the upper left
  float ll = std::sqrt(lx * lx + ly * ly + lz * lz);
  const float Lx = lx / ll, Ly = ly / ll, Lz = lz / ll;
  float hx = Lx, hy = Ly, hz = Lz + 1;
  float hl = std::sqrt(hx * hx + hy * hy + hz * hz);
  hx /= hl, hy /= hl, hz /= hl;
  // The pattern must read by shape alone: players who cannot tell the two main colours apart
  // still need to see it, so the second colour is pushed away from the first in lightness.
  std::array<Rgba, 3> colors = look.colors;
  float l0 = luminance(colors[0]), l1 = luminance(colors[1]);
  if (look.pattern != "solid" && std::fabs(l0 - l1) < 0.18f) {
    float want = l0 > 0.5f ? -0.45f : 0.45f;
    colors[1] = shade(colors[1], want);
  }
  Rgba bounce = mix(colors[2], colors[0], 0.3f);

  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      Rgba acc{};
      int hits = 0;
      for (int sy = 0; sy < ss; ++sy) {
        for (int sx = 0; sx < ss; ++sx) {
          float px = x + (sx + 0.5f) / ss, py = y + (sy + 0.5f) / ss;
          float nx = (px - cx) / R, ny = (py - cy) / R;
          float r2 = nx * nx + ny * ny;
          if (r2 > 1) continue;
          ++hits;
          float nz = std::sqrt(1 - r2);
          // Unwrap along the radius so circles stay round and the pattern bunches up towards the
          // silhouette, as a print on a ball does.
          float rr = std::sqrt(r2);
          float k = rr > 1e-4f ? std::asin(std::min(rr, 1.0f)) / (kPi / 2) / rr : 1.0f;
          Rgba base = patternColor(look.pattern, nx * k, ny * k, colors);
          float diff = std::max(0.0f, nx * Lx + ny * Ly + nz * Lz);
          float light = 0.42f + 0.7f * diff;
          Rgba col{base.r * light, base.g * light, base.b * light, 1};
          // Darker towards the silhouette: reads as depth rather than as a flat disc.
          float rim = smoothstep(0.78f, 1.0f, std::sqrt(r2));
          col = mix(col, shade(base, -0.55f), rim * 0.55f);
          // Light bounced up from the board on the lower right.
          float bounceK = std::pow(1 - nz, 2.0f) * std::max(0.0f, 0.55f * nx + 0.83f * ny);
          col = mix(col, bounce, clamp01(bounceK * 0.55f));
          // Sharp specular point plus a broad sheen.
          float nh = std::max(0.0f, nx * hx + ny * hy + nz * hz);
          float specular = std::pow(nh, 90.0f) * 0.95f + std::pow(nh, 12.0f) * 0.16f;
          // A soft window reflection on the upper left, the classic glossy-marble highlight.
          float wx = (nx + 0.33f) / 0.36f, wy = (ny + 0.45f) / 0.22f;
          float win = 1 - smoothstep(0.55f, 1.0f, std::sqrt(wx * wx + wy * wy));
          specular += win * 0.38f;
          col.r = col.r + (1 - col.r) * clamp01(specular);
          col.g = col.g + (1 - col.g) * clamp01(specular);
          col.b = col.b + (1 - col.b) * clamp01(specular);
          acc.r += col.r, acc.g += col.g, acc.b += col.b;
        }
      }
      if (hits == 0) continue;
      float cov = static_cast<float>(hits) / (ss * ss);
      img.at(x, y) = {acc.r / (ss * ss), acc.g / (ss * ss), acc.b / (ss * ss), cov};
    }
  }

  // A thin dark outline separates the marble from any board colour.
  fillShape(img, fullBox(img), [&](float x, float y) { return sdRing(x, y, cx, cy, R - 0.6f, 0.7f); },
            solid(Rgba{0, 0, 0, 0.28f}));

  // Rarity: rarer designs get a metal rim and sparkles.
  const int rarity = look.rarity;
  if (rarity >= 1) {
    float w = 1.2f + rarity * 0.55f;
    Rgba metalA = rarity == 1 ? rgb(0xf4f6fa) : rgb(0xfff1b0);
    Rgba metalB = rarity == 1 ? rgb(0x8f98a8) : rgb(0xb07a18);
    fillShape(
        img, fullBox(img), [&](float x, float y) { return sdRing(x, y, cx, cy, R - w, w); },
        [&](float x, float y) {
          float a = std::atan2(y - cy, x - cx);
          if (rarity == 4) {
            // Iridescent rim: the hue turns around the marble.
            float t = (a + kPi) / (2 * kPi);
            Rgba hue{0.5f + 0.5f * std::cos(2 * kPi * t), 0.5f + 0.5f * std::cos(2 * kPi * (t - 0.33f)),
                     0.5f + 0.5f * std::cos(2 * kPi * (t - 0.66f)), 1};
            return mix(hue, Rgba{1, 1, 1, 1}, 0.25f + 0.25f * std::sin(a * 3));
          }
          float k = 0.5f + 0.5f * std::sin(a * 2 + 0.8f);
          return mix(metalB, metalA, k);
        });
  }
  if (rarity >= 3) {
    int n = rarity == 3 ? 3 : 5;
    for (int i = 0; i < n; ++i) {
      float a = -2.2f + i * (2 * kPi / n);
      float sx = cx + std::cos(a) * (R - 2.5f), sy = cy + std::sin(a) * (R - 2.5f);
      float s = size * (rarity == 3 ? 0.06f : 0.075f);
      auto pts = starPoints(sx, sy, 4, s, s * 0.22f, 0);
      fillShape(img, boxAround(img, sx, sy, s, s), [&](float x, float y) { return sdPolygon(x, y, pts); },
                solid(Rgba{1, 1, 0.92f, 0.95f}), true);
    }
  }
  return img;
}

}  // namespace

Image drawMarble(const Design& design, int size) {
  return renderSphere({design.pattern, design.colors, design.rarity}, size);
}

Image drawPlainMarble(Rgba base, int size) {
  return renderSphere({"solid", {base, shade(base, -0.2f), shade(base, 0.4f)}, 0}, size);
}

}  // namespace assetgen
