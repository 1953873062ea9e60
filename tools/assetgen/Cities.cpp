// The four city board sets: board, background, quadrant plate, hole and turning arrow.
#include <cmath>
#include <future>
#include <map>
#include <mutex>

#include "assetgen/Marble.h"
#include "assetgen/Registry.h"
#include "assetgen/Shapes.h"

namespace assetgen {

namespace {

// Picks the decoration in drawBackground and drawQuarter and the surface grain in drawBoard. A new
// value needs a case in both switches, and drawBoard gives it wood grain unless told otherwise.
enum class Motif { Roses, Sea, Tiles, Rain };

// One city's look, with colours as packed numbers that rgb() unpacks. The folder is both part of
// the registered picture path and the start of the memo key, so two cities must not share one. The
// seed drives the noise and most of the scattered positions, which makes a city come out the same
// on each run.
struct CityStyle {
  const char* folder;
  const char* mood;
  Motif motif;
  uint32_t bgTop, bgBottom, bgAccent;
  uint32_t boardLight, boardDark, boardTrim;
  uint32_t quartLight, quartDark, quartLine;
  uint32_t holeDeep, holeRim;
  uint32_t arrowLight, arrowDark;
  uint32_t seed;
};

// The drawing callbacks made in registerCities keep references to these entries, so the table has
// to stay in static storage.
const CityStyle kCities[] = {
    {"Shiraz", "rose garden", Motif::Roses, 0x8c2a4b, 0x2a0b1c, 0xf48fb1, 0x6e3a2f, 0x3d1d17, 0xe8b86a, 0xf6d3da,
     0xe2a3b3, 0xc07088, 0x4a1a2a, 0xf7e3e8, 0xffd0dc, 0xc2185b, 11},
    {"Hormoz", "sea and island", Motif::Sea, 0x3ec6cf, 0x0a2f55, 0xfff3c4, 0xb5523a, 0x6b2a1f, 0xf2c14e, 0xf3ddb0,
     0xdcb479, 0xb98b4f, 0x17374a, 0xfff5e0, 0x9ff3f5, 0x0e7c86, 23},
    {"Esfehan", "blue tiles", Motif::Tiles, 0x1d3f8f, 0x07163a, 0xf2c14e, 0x173a7a, 0x0b1e45, 0xf2c14e, 0x4fb3c8,
     0x23789a, 0xe9f1f7, 0x061a33, 0xd8eef5, 0xffe08a, 0xc8901a, 37},
    {"Rasht", "green rain", Motif::Rain, 0x3f7f5a, 0x0c2419, 0xcfe8d4, 0x2f4a2a, 0x172616, 0xb9d27a, 0xa9cf95,
     0x6f9f5e, 0x4b7a3e, 0x0f2414, 0xe6f4dc, 0xe4f7a8, 0x5d8f2b, 53},
};

// The plates span 40 to 470 and 490 to 920 on the 960 board, which leaves a 40 pixel border and a
// 20 pixel gap between them. Changing one of these sizes means working out the plate positions
// again.
constexpr int kBoard = 960, kQuarter = 430, kHole = 120, kArrow = 160;
// Where the quadrant plates sit on the board (top-left corners, board pixels).
constexpr int kQuarterAt[2] = {40, 490};
constexpr int kBackW = 720, kBackH = 1280;

// A rose seen from above: rings of petals, lighter towards the heart.
void drawRose(Image& img, float cx, float cy, float R, Rgba color, float alpha) {
  // The rings have radii R, 0.77R, 0.54R and 0.31R with 5, 6, 7 and 8 petals. The largest comes
  // first so that the smaller, lighter ones land on top.
  for (int i = 0; i < 4; ++i) {
    float Ri = R * (1 - i * 0.23f);
    int n = 5 + i;
    Rgba c = withAlpha(shade(color, 0.12f * i), alpha);
    fillShape(
        img, boxAround(img, cx, cy, Ri, Ri),
        [&](float x, float y) {
          // Each ring is turned 0.6 radians further than the last, so the petals of neighbouring
          // rings do not line up.
          float th = std::atan2(y - cy, x - cx) + i * 0.6f;
          // The edge swings between 0.82 and 1.0 of the ring's radius, with n peaks in a full
          // turn. Taking the absolute value also hides the jump of atan2 from pi to -pi, since
          // half of n full turns only changes the cosine's sign.
          float edge = Ri * (0.82f + 0.18f * std::fabs(std::cos(n * th * 0.5f)));
          // As in the other shapes here, a negative value means inside the shape and a positive
          // one outside.
          return std::hypot(x - cx, y - cy) - edge;
        },
        solid(c));
  }
}

Image drawBackground(const CityStyle& st) {
  Image img(kBackW, kBackH);
  Rgba top = rgb(st.bgTop), bottom = rgb(st.bgBottom), accent = rgb(st.bgAccent);
  for (int y = 0; y < kBackH; ++y) {
    for (int x = 0; x < kBackW; ++x) {
      float t = static_cast<float>(y) / kBackH;
      Rgba c = mix(top, bottom, smoothstep(0.0f, 1.0f, t));
      float n = fbm(x / 260.0f, y / 260.0f, st.seed, 4);
      // Noise is centred on 0.5, so it can push the colour both ways: 1.0 gives a shift of +0.09
      // and 0 gives -0.09.
      c = shade(c, (n - 0.5f) * 0.18f);
      img.at(x, y) = {c.r, c.g, c.b, 1};
    }
  }
  switch (st.motif) {
    case Motif::Roses: {
      for (int i = 0; i < 26; ++i) {
        // The factors 100, 200 and 300 give x, y and radius separate runs of hash inputs. Centres
        // stop at y = 950, above the tallest cypress, whose tip is at 1220 - 240 = 980.
        float x = hashUnit(st.seed * 100 + i) * kBackW, y = hashUnit(st.seed * 200 + i) * (kBackH - 330);
        float r = 26 + hashUnit(st.seed * 300 + i) * 46;
        drawRose(img, x, y, r, accent, 0.10f + 0.08f * hashUnit(i + 7));
      }
      // A garden's row of cypresses along the bottom.
      for (int i = 0; i < 8; ++i) {
        float cx = 20 + i * 97.0f, hgt = 170 + 70 * hashUnit(i + 40), base = kBackH - 60.0f;
        fillShape(img, boxAround(img, cx, base - hgt / 2, 34, hgt / 2 + 4), [&](float x, float y) {
          // Pointed at the top, full lower down.
          float t = clamp01((base - y) / hgt);
          // The 0.15 offset keeps the foot from closing to a point: at t = 0 the half width is
          // still about 16 pixels. The last factor brings it to zero at the tip. Clamping the sine
          // at zero matters because rounding near pi can make it slightly negative, and a
          // fractional power of a negative number is NaN.
          float halfW = 30 * std::pow(std::max(0.0f, std::sin(kPi * std::min(1.0f, (t + 0.15f) / 1.15f))), 0.7f) * std::pow(1 - t, 0.25f);
          return opIntersect(std::fabs(x - cx) - halfW, opIntersect(base - hgt - y, y - base));
        }, solid(rgb(0x1a0610, 0.92f)));
      }
      // The ground starts at 1218, two pixels above the trees' feet at 1220, so no gap shows
      // between them.
      fillShape(img, {0, kBackH - 64, kBackW, kBackH}, [&](float, float y) { return kBackH - 62.0f - y; },
                solid(rgb(0x1a0610, 0.92f)));
      break;
    }
    case Motif::Sea: {
      // Sun glow high up, then rolling wave bands with foam crests.
      fillShape(img, fullBox(img), [](float x, float y) { return sdCircle(x, y, 540, 170, 420); },
                radial({540, 170}, 420, Gradient{{{0, withAlpha(rgb(st.bgAccent), 0.55f)}, {1, Rgba{1, 1, 1, 0}}}}),
                true);
      // The island on the horizon, its soil in red, ochre and yellow strata.
      {
        // The foot at 572 lies just below the surface of the first wave band, which moves between
        // 550 and 570. The waves are drawn later and so wash over the island's lower edge.
        const float x0 = 30, x1 = 430, horizon = 572;
        // The skyline is zero high at both ends. In the middle it rises 96 to 144 pixels for noise
        // from 0 to 1, which fits in the 180 pixels the fill box allows above the horizon.
        auto top = [&](float x) {
          float t = clamp01((x - x0) / (x1 - x0));
          return horizon - 120 * std::pow(std::sin(kPi * t), 0.9f) * (0.8f + 0.4f * fbm(x / 60.0f, 0, st.seed, 3));
        };
        fillShape(
            img, {static_cast<int>(x0), static_cast<int>(horizon - 180), static_cast<int>(x1), static_cast<int>(horizon + 4)},
            [&](float x, float y) { return opIntersect(top(x) - y, y - horizon); },
            [&](float x, float y) {
              // Depth runs from 0 at the skyline to 1 at the horizon, with a sine that bends the
              // layers. Halfway down, without the bend, 0.5 falls in the middle colour. The floor
              // of one pixel avoids dividing by almost nothing at the island's ends, where skyline
              // and horizon meet.
              float strata = (y - top(x)) / std::max(1.0f, horizon - top(x)) + 0.15f * std::sin(x * 0.03f);
              Rgba c = strata < 0.3f ? rgb(0xf2c14e) : (strata < 0.6f ? rgb(0xd9823a) : rgb(0xa8442e));
              return shade(c, -0.25f + 0.2f * (1 - x / x1));
            });
      }
      // Each band fills from its wave line down to the bottom of the picture, so the translucent
      // layers pile up and the water deepens further down. Height, frequency and phase change per
      // band, which keeps the crests from repeating.
      for (int band = 0; band < 9; ++band) {
        float base = 560 + band * 85.0f;
        float amp = 10 + band * 3.0f, k = 0.012f + 0.002f * band, ph = band * 1.7f;
        Rgba deep = withAlpha(shade(rgb(st.bgBottom), -0.1f), band == 0 ? 0.6f : 0.35f);
        fillShape(
            img, {0, static_cast<int>(base - amp - 4), kBackW, kBackH},
            [&](float x, float y) { return (base + amp * std::sin(x * k + ph)) - y; }, solid(deep));
        // The line follows the same sine as the band above it and must use the same amplitude,
        // frequency and phase. Subtracting 1.6 from the absolute distance leaves a stroke 3.2
        // pixels wide.
        fillShape(
            img, {0, static_cast<int>(base - amp - 6), kBackW, static_cast<int>(base + amp + 6)},
            [&](float x, float y) { return std::fabs(y - (base + amp * std::sin(x * k + ph))) - 1.6f; },
            solid(Rgba{1, 1, 1, 0.22f}));
      }
      break;
    }
    case Motif::Tiles: {
      // Eight-pointed stars and crosses, the classic tile lattice, traced in gold.
      const float s = 120;
      // The lattice starts one cell outside the picture and ends past the far side, so that stars
      // cut by the border are still drawn.
      for (int gy = -1; gy <= kBackH / s + 1; ++gy) {
        for (int gx = -1; gx <= kBackW / s + 1; ++gx) {
          // Odd rows move right by half a cell, 60 pixels. The bit test also counts row -1 as odd,
          // which a remainder compared with 1 would not.
          float cx = gx * s + ((gy & 1) ? s / 2 : 0), cy = gy * s;
          auto star = starPoints(cx, cy, 8, s * 0.42f, s * 0.3f, kPi / 8);
          fillShape(img, boxAround(img, cx, cy, s * 0.5f, s * 0.5f),
                    [&](float x, float y) { return std::fabs(sdPolygon(x, y, star)) - 1.8f; },
                    solid(withAlpha(accent, 0.28f)));
          auto inner = regularPolygon(cx, cy, 8, s * 0.16f, kPi / 8);
          fillShape(img, boxAround(img, cx, cy, s * 0.2f, s * 0.2f),
                    [&](float x, float y) { return sdPolygon(x, y, inner); }, solid(rgb(0x4fb3c8, 0.22f)));
        }
      }
      break;
    }
    case Motif::Rain: {
      // Wooded hills fading into the rain, nearest darkest.
      for (int layer = 0; layer < 3; ++layer) {
        // The layers stand at 980, 1075 and 1170 and are drawn from back to front, so nearer hills
        // cover farther ones.
        float base = 980 + layer * 95.0f;
        Rgba c = withAlpha(shade(rgb(st.bgBottom), 0.12f - layer * 0.1f), 0.85f);
        fillShape(
            img, {0, static_cast<int>(base - 240), kBackW, kBackH},
            [&](float x, float y) {
              // Noise of 0.25 leaves the ridge at its base height and 0.5 lifts it by 55 pixels;
              // the sine adds bumps of up to 12. At most the ridge rises 177 pixels, within the
              // 240 the box leaves above the base. The layer number shifts the noise so the hills
              // differ.
              float ridge = base - 220 * (fbm(x / 210.0f + layer * 3, layer * 1.7f, st.seed + layer, 4) - 0.25f) -
                            12 * std::fabs(std::sin(x / 23.0f + layer));
              return ridge - y;
            },
            solid(c));
      }
      for (int i = 0; i < 420; ++i) {
        // Streaks start up to 100 pixels beyond either side. They lean left as they fall, so
        // without the extra on the right that edge would look thin.
        float x = hashUnit(st.seed * 11 + i) * (kBackW + 200) - 100, y = hashUnit(st.seed * 13 + i) * kBackH;
        float len = 30 + hashUnit(i * 3 + 1) * 60;
        Vec2 a{x, y}, b{x - len * 0.25f, y + len};
        float alpha = 0.08f + 0.14f * hashUnit(i * 5 + 2);
        fillShape(img, boxAround(img, (a.x + b.x) / 2, (a.y + b.y) / 2, len * 0.3f + 2, len * 0.5f + 2),
                  [&](float px, float py) { return sdSegment(px, py, a, b, 0.9f); }, solid(withAlpha(accent, alpha)));
      }
      // Low mist.
      for (int y = kBackH / 2; y < kBackH; ++y)
        for (int x = 0; x < kBackW; ++x) {
          // Noise stretched twice as far across as down gives flat banks of mist. The smoothstep
          // takes it from nothing at mid-height to full strength at the bottom.
          float m = fbm(x / 180.0f, y / 90.0f, st.seed + 5, 4) * smoothstep(kBackH * 0.5f, kBackH, y);
          img.blend(x, y, withAlpha(accent, 0.22f), m);
        }
      break;
    }
  }
  // Vignette keeps the eye on the board in the middle.
  for (int y = 0; y < kBackH; ++y)
    for (int x = 0; x < kBackW; ++x) {
      // Both offsets are scaled by more than half the picture, so a corner comes out at about
      // 0.98. That gives a blend factor of about 0.85, and the black does not reach its full
      // strength even there.
      float dx = (x - kBackW / 2.0f) / (kBackW * 0.75f), dy = (y - kBackH / 2.0f) / (kBackH * 0.7f);
      img.blend(x, y, Rgba{0, 0, 0, 0.55f}, smoothstep(0.45f, 1.15f, std::sqrt(dx * dx + dy * dy)));
    }
  return img;
}

Image drawBoard(const CityStyle& st) {
  Image img(kBoard, kBoard);
  // With these numbers the outline covers 14 to 946 across and 10 to 942 down. Its centre sits 4
  // pixels high, which leaves 18 pixels at the bottom for the shadow.
  const float c = kBoard / 2.0f, half = kBoard / 2.0f - 14, rad = 70;
  auto outer = [&](float x, float y) { return sdRoundRect(x, y, c, c - 4, half, half, rad); };
  // Shadow under the whole board.
  {
    // The shadow needs a solid silhouette as its source, so the outline is filled on a scratch
    // image. It has to go in before the board, which then covers all but the part that sticks out.
    Image sh(kBoard, kBoard);
    fillShape(sh, fullBox(sh), outer, solid(Rgba{0, 0, 0, 1}));
    drawShadowOf(img, sh, 0, 10, 8, Rgba{0, 0, 0, 0.55f});
  }
  Rgba light = rgb(st.boardLight), dark = rgb(st.boardDark), trim = rgb(st.boardTrim);
  // The face goes first and the edge lines on top of it, all built from the same outline. Adding 5
  // and taking off 4 keeps the bevel between 1 and 9 pixels inside the edge; adding 16 and taking
  // off 2.2 puts the trim at 13.8 to 18.2, clear of the bevel.
  fillShape(img, fullBox(img), outer, [&](float x, float y) {
    float t = y / kBoard;
    Rgba col = mix(light, dark, t * 0.6f);
    // Unequal divisors stretch the noise: 200 across against 14 down makes streaks about fourteen
    // times as long as they are thick, while equal ones give an even speckle.
    float grain;
    if (st.motif == Motif::Tiles)
      grain = fbm(x / 40.0f, y / 40.0f, st.seed, 3);
    else if (st.motif == Motif::Sea)
      grain = fbm(x / 25.0f, y / 25.0f, st.seed, 3);  // sandstone
    else
      grain = fbm(x / 200.0f, y / 14.0f, st.seed, 4);  // wood grain runs across
    return shade(col, (grain - 0.5f) * 0.3f);
  });
  // Bevel: a light lip on top, a dark one below.
  fillShape(
      img, fullBox(img), [&](float x, float y) { return std::fabs(outer(x, y) + 5) - 4; },
      [&](float, float y) { return y < c ? Rgba{1, 1, 1, 0.22f} : Rgba{0, 0, 0, 0.28f}; });
  // Metal trim line just inside the edge.
  fillShape(
      img, fullBox(img), [&](float x, float y) { return std::fabs(outer(x, y) + 16) - 2.2f; },
      linear({0, 0}, {0, kBoard}, Gradient{{{0, shade(trim, 0.35f)}, {1, shade(trim, -0.3f)}}}));

  // Wells the quadrant plates sit in.
  for (int q = 0; q < 4; ++q) {
    // The remainder picks the column and the quotient the row, so q = 1 is top right and q = 2 is
    // bottom left. Centres fall at 255 or 705. drawThumbnail numbers the quadrants the same way
    // and must agree.
    float qx = kQuarterAt[q % 2] + kQuarter / 2.0f, qy = kQuarterAt[q / 2] + kQuarter / 2.0f;
    // Slightly larger than the plate, so a narrow dark rim stays visible around it. In the shadow
    // fill, y - 7 moves a copy of the well down; subtracting that copy leaves a strip 7 pixels
    // deep along the top.
    auto well = [&](float x, float y) { return sdRoundRect(x, y, qx, qy, kQuarter / 2.0f + 4, kQuarter / 2.0f + 4, 44); };
    fillShape(img, boxAround(img, qx, qy, 240, 240), well, solid(withAlpha(shade(dark, -0.4f), 0.7f)));
    // Inner shadow along the top of the well.
    fillShape(
        img, boxAround(img, qx, qy, 240, 240),
        [&](float x, float y) { return opSubtract(well(x, y), well(x, y - 7)); }, solid(Rgba{0, 0, 0, 0.45f}));
  }
  // Rosette where the four quadrants meet.
  auto rosette = starPoints(c, c, 8, 34, 18, kPi / 8);
  fillShape(img, boxAround(img, c, c, 40, 40), [&](float x, float y) { return sdPolygon(x, y, rosette); },
            radial({c, c - 8}, 40, Gradient{{{0, shade(trim, 0.5f)}, {1, shade(trim, -0.25f)}}}));
  fillShape(img, boxAround(img, c, c, 12, 12), [&](float x, float y) { return sdCircle(x, y, c, c, 9); },
            solid(shade(dark, -0.3f)));
  // Corner studs.
  for (int k = 0; k < 4; ++k) {
    // The uneven numbers follow the raised outline: each stud's centre is 30 pixels in from the
    // two nearest board edges, for example 942 - 912 at the bottom.
    float sx = (k % 2) ? kBoard - 44.0f : 44.0f, sy = (k / 2) ? kBoard - 48.0f : 40.0f;
    fillShape(img, boxAround(img, sx, sy, 14, 14), [&](float x, float y) { return sdCircle(x, y, sx, sy, 10); },
              radial({sx - 3, sy - 4}, 13, Gradient{{{0, shade(trim, 0.6f)}, {1, shade(trim, -0.35f)}}}));
  }
  return img;
}

Image drawQuarter(const CityStyle& st) {
  Image img(kQuarter, kQuarter);
  const float c = kQuarter / 2.0f;
  // One pixel smaller than the image on each side, so the soft edge is not cut off.
  auto plate = [&](float x, float y) { return sdRoundRect(x, y, c, c, c - 1, c - 1, 40); };
  Rgba light = rgb(st.quartLight), dark = rgb(st.quartDark), line = rgb(st.quartLine);
  fillShape(img, fullBox(img), plate, [&](float x, float y) {
    // The weights make a gradient that runs mostly downwards and a little to the right. Dividing
    // by 1.3 brings the far corner back to exactly kQuarter.
    Rgba col = mix(light, dark, smoothstep(0, kQuarter, (x * 0.3f + y) / 1.3f));
    float n = fbm(x / 60.0f, y / 60.0f, st.seed + 3, 3);
    return shade(col, (n - 0.5f) * 0.12f);
  });
  // A faint motif between the holes, different per city.
  Rgba motif = withAlpha(line, 0.35f);
  // The 2 by 2 motifs sit at thirds of the plate, about 143 and 287. drawThumbnail centres the
  // holes at 72, 215 and 358, so each motif falls midway between four holes and is not buried
  // under one.
  switch (st.motif) {
    case Motif::Tiles:
      for (int gy = 0; gy < 2; ++gy)
        for (int gx = 0; gx < 2; ++gx) {
          float cx = kQuarter / 3.0f * (gx + 1), cy = kQuarter / 3.0f * (gy + 1);
          auto star = starPoints(cx, cy, 8, 40, 26, kPi / 8);
          fillShape(img, boxAround(img, cx, cy, 44, 44),
                    [&](float x, float y) { return std::fabs(sdPolygon(x, y, star)) - 2.0f; }, solid(motif));
        }
      break;
    case Motif::Roses:
      for (int gy = 0; gy < 2; ++gy)
        for (int gx = 0; gx < 2; ++gx)
          drawRose(img, kQuarter / 3.0f * (gx + 1), kQuarter / 3.0f * (gy + 1), 22, line, 0.3f);
      break;
    case Motif::Sea:
      for (int i = 0; i < 9; ++i) {
        float base = 30 + i * 48.0f;
        fillShape(
            img, fullBox(img), [&](float x, float y) { return std::fabs(y - (base + 6 * std::sin(x * 0.035f + i))) - 1.4f; },
            solid(motif));
      }
      break;
    case Motif::Rain:
      for (int gy = 0; gy < 2; ++gy)
        for (int gx = 0; gx < 2; ++gx) {
          float cx = kQuarter / 3.0f * (gx + 1), cy = kQuarter / 3.0f * (gy + 1);
          // A small leaf.
          fillShape(
              img, boxAround(img, cx, cy, 30, 30),
              [&](float x, float y) {
                // The sample point is turned about the leaf's centre instead of the ellipse
                // itself, which tilts the leaf by about 40 degrees.
                Vec2 p = rotate({x - cx, y - cy}, 0.7f);
                return sdEllipse(p.x, p.y, 0, 0, 24, 11);
              },
              solid(motif));
        }
      break;
  }
  // Keep the motif inside the plate.
  std::vector<float> cover(static_cast<size_t>(kQuarter) * kQuarter);
  // Distances are taken at pixel centres and become coverage: -0.5 or less gives 1, 0 gives 0.5,
  // and 0.5 or more gives 0. The sea lines need this, since they run the full width and would show
  // in the rounded corners.
  for (int y = 0; y < kQuarter; ++y)
    for (int x = 0; x < kQuarter; ++x) cover[static_cast<size_t>(y) * kQuarter + x] = clamp01(0.5f - plate(x + 0.5f, y + 0.5f));
  img.mask(cover);
  // Bevel.
  fillShape(
      img, fullBox(img), [&](float x, float y) { return std::fabs(plate(x, y) + 4) - 3; },
      [&](float x, float y) { return (x + y) < kQuarter ? Rgba{1, 1, 1, 0.35f} : Rgba{0, 0, 0, 0.22f}; });
  // The line covers 0 to 1.6 pixels inside the edge and none outside, as there is only one spare
  // pixel around the plate.
  fillShape(img, fullBox(img), [&](float x, float y) { return std::fabs(plate(x, y) + 0.8f) - 0.8f; },
            solid(withAlpha(shade(dark, -0.5f), 0.6f)));
  return img;
}

}  // namespace

// The radius follows the size, about 46 pixels for a 120 pixel hole, but the glow, shadow offsets,
// blur and rim width are fixed pixel amounts. Another size therefore changes the proportions as
// well as the scale.
Image drawHole(Rgba deep, Rgba rim, int size) {
  Image img(size, size);
  const float c = size / 2.0f, r = size * 0.385f;
  // Soft light ring around the mouth, as if the plate curves into the hole.
  fillShape(img, fullBox(img), [&](float x, float y) { return sdCircle(x, y, c, c, r + 5); },
            radial({c + 3, c + 4}, r + 6, Gradient{{{0.8f, withAlpha(rim, 0.0f)}, {1.0f, withAlpha(rim, 0.3f)}}}));
  // The gradient's centre is moved towards the lower right. The upper-left wall is then about 1.36
  // r away, at the dark end, and the opposite wall only about 0.64 r, so the hole looks lit from
  // the upper left.
  fillShape(img, fullBox(img), [&](float x, float y) { return sdCircle(x, y, c, c, r); },
            radial({c + r * 0.2f, c + r * 0.3f}, r * 1.3f,
                   Gradient{{{0, shade(deep, 0.18f)}, {0.7f, deep}, {1, shade(deep, -0.5f)}}}));
  // Inner shadow cast by the upper-left wall.
  {
    Image sh(size, size);
    fillShape(sh, fullBox(sh), [&](float x, float y) {
      // Taking a smaller disc, shifted by 5 and 7, out of a larger one leaves a crescent about 19
      // pixels thick at the upper left and under 2 at the lower right. It reaches past the mouth
      // so that the blur does not weaken it at the wall.
      return opSubtract(sdCircle(x, y, c, c, r + 8), sdCircle(x, y, c + 5, c + 7, r - 2));
    }, solid(Rgba{0, 0, 0, 1}));
    sh = sh.blurred(4);
    std::vector<float> inside(static_cast<size_t>(size) * size);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) inside[static_cast<size_t>(y) * size + x] = clamp01(0.5f - sdCircle(x + 0.5f, y + 0.5f, c, c, r));
    // Masking comes after the blur: the shadow stays soft inside the hole but ends sharply at its
    // edge. The other way round, the blur would spread it onto the plate.
    sh.mask(inside);
    img.composite(sh, 0, 0, 0.75f);
  }
  // Rim: dark on the shadowed side, light where the light falls.
  fillShape(
      img, fullBox(img), [&](float x, float y) { return sdRing(x, y, c, c, r, 1.6f); },
      [&](float x, float y) {
        // On the circle the two offsets add up to about -1.41 r at the upper left and +1.41 r at
        // the lower right, so k runs from 0 to 1 between them.
        float k = clamp01(0.5f + 0.5f * ((x - c) + (y - c)) / (r * 1.41f));
        return mix(Rgba{0, 0, 0, 0.5f}, withAlpha(rim, 0.9f), k);
      });
  return img;
}

Image drawTurnArrow(Rgba light, Rgba dark, int size, bool clockwise) {
  Image shape(size, size);
  const float c = size / 2.0f, R = size * 0.3f, hw = size * 0.06f;
  const float a0 = 2.5f, a1 = a0 + 4.1f;  // about 235 degrees, opening at the lower left
  // Because y grows downwards, a rising angle runs clockwise on screen. The head therefore belongs
  // at a1, and tan points the way the arrow travels.
  Vec2 end{c + R * std::cos(a1), c + R * std::sin(a1)};
  Vec2 tan{-std::sin(a1), std::cos(a1)}, nor{std::cos(a1), std::sin(a1)};
  // At 160 pixels the tip is about 27 ahead of the band's end and the back corners 24 to either
  // side, against a band about 19 wide. The corners lie 3.2 pixels behind the end.
  std::vector<Vec2> head = {end + tan * (size * 0.17f), end + nor * (size * 0.15f) - tan * (size * 0.02f),
                            end - nor * (size * 0.15f) - tan * (size * 0.02f)};
  // One distance serves all layers: taking off 0.03 of the size grows it into the white outline,
  // and adding part of hw shrinks it for the gloss.
  auto arrow = [&](float x, float y) {
    // The band stops 0.05 radians early, 2.4 pixels at size 160. That is still ahead of the head's
    // base, so the two join without a gap.
    return opUnion(sdArc(x, y, c, c, R, a0, a1 - 0.05f, hw), sdPolygon(x, y, head));
  };
  Image img(size, size);
  // White outline and shadow make it readable on every city's plate.
  fillShape(shape, fullBox(shape), [&](float x, float y) { return arrow(x, y) - size * 0.03f; }, solid(Rgba{1, 1, 1, 1}));
  // The white silhouette is used twice, as the source of the shadow and then as the outline over
  // it. The coloured arrow goes on last and leaves only the white border showing.
  drawShadowOf(img, shape, 0, 3, 3, Rgba{0, 0, 0, 0.5f});
  img.composite(shape, 0, 0);
  fillShape(img, fullBox(img), arrow,
            linear({0, size * 0.15f}, {0, size * 0.85f}, Gradient{{{0, light}, {1, dark}}}));
  // Gloss on the upper half of the band.
  fillShape(
      img, fullBox(img),
      [&](float x, float y) { return opIntersect(arrow(x, y) + hw * 0.45f, (y - c) * 0.5f); },
      solid(Rgba{1, 1, 1, 0.3f}));
  // Mirroring the finished picture works because its shadow, gradient and gloss change only from
  // top to bottom. Light from one side would end up on the wrong side here.
  return clockwise ? img : img.flippedHorizontally();
}

namespace {

// The thumbnail is made of the same board, plate and background as the city's own pictures;
// each is drawn once per run whichever task asks first.
template <class Make>
Image memo(const std::string& key, Make make) {
  // These statics exist once per Make type, so the board, background and plate lambdas each have
  // their own lock and map. Two call sites using the same key would not share a result.
  static std::mutex m;
  static std::map<std::string, std::shared_future<Image>> cache;
  std::promise<Image> promise;
  std::shared_future<Image> fut;
  bool mine = false;
  {
    std::lock_guard<std::mutex> lock(m);
    auto it = cache.find(key);
    if (it == cache.end()) {
      fut = promise.get_future().share();
      // The future is stored before any drawing starts. Later callers with the same key then find
      // it and wait instead of drawing again.
      cache.emplace(key, fut);
      mine = true;
    } else {
      fut = it->second;
    }
  }
  if (mine) {
    try {
      // Drawing happens after the lock is released, so other keys are not held up. It runs on the
      // calling thread, so waiters do not depend on some task still to be started.
      promise.set_value(make());
    } catch (...) {
      // The exception reaches the waiting callers and, through get() below, this one too. The
      // entry stays in the map, so later calls with that key get the same exception and no new
      // attempt.
      promise.set_exception(std::current_exception());
    }
  }
  // Returns a copy of the stored picture, which lets drawThumbnail paint on its board without
  // touching the cached one.
  return fut.get();
}

Image boardOf(const CityStyle& st) { return memo(std::string(st.folder) + "/board", [&] { return drawBoard(st); }); }
Image backgroundOf(const CityStyle& st) {
  return memo(std::string(st.folder) + "/back", [&] { return drawBackground(st); });
}
Image quarterOf(const CityStyle& st) { return memo(std::string(st.folder) + "/quart", [&] { return drawQuarter(st); }); }

// The board as a match shows it (plates, holes, a few marbles) on the city background: the
// city window's picture of the city.
Image drawThumbnail(const CityStyle& st, int size) {
  Image board = boardOf(st);
  Image plate = quarterOf(st);
  Image hole = drawHole(rgb(st.holeDeep), rgb(st.holeRim), kHole);
  Image white = drawPlainMarble(rgb(0xf4f1ea), 96), black = drawPlainMarble(rgb(0x2b2b33), 96);
  // Six rows of six holes, read across the whole board: W is a white marble, B a black one and a
  // dot an empty hole.
  const char* layout = "..W...B.W....BW......B..W.B.....W..B";
  for (int q = 0; q < 4; ++q) {
    int ox = kQuarterAt[q % 2], oy = kQuarterAt[q / 2];
    board.composite(plate, ox, oy);
    for (int i = 0; i < 9; ++i) {
      // Centres lie at one, three and five sixths of the plate, which spaces the nine holes
      // evenly.
      float hx = ox + kQuarter * (1 + 2 * (i % 3)) / 6.0f, hy = oy + kQuarter * (1 + 2 * (i / 3)) / 6.0f;
      board.composite(hole, static_cast<int>(hx - kHole / 2.0f), static_cast<int>(hy - kHole / 2.0f));
      // Turns quadrant and hole into a board row and column. For q = 3 and i = 0 both are 3, so
      // the index is 21, a black marble.
      int row = (q / 2) * 3 + i / 3, col = (q % 2) * 3 + i % 3;
      char m = layout[row * 6 + col];
      if (m != '.') board.composite(m == 'W' ? white : black, static_cast<int>(hx - 48), static_cast<int>(hy - 48));
    }
  }
  Image back = backgroundOf(st);
  Image out(size, size);
  // The middle of the portrait background, scaled to fill the square.
  float scale = static_cast<float>(size) / kBackW;
  // At size 400 the background becomes 400 by about 711 and starts at about -156, so equal parts
  // are cut from the top and bottom.
  out.compositeScaled(back, 0, (size - kBackH * scale) / 2, size, kBackH * scale);
  // At size 400 the board is 344 wide, with a 28 pixel margin of background around it.
  float bs = size * 0.86f;
  // Shrinking 960 to under 400 pixels: blur first so fine lines do not shimmer.
  out.compositeScaled(board.blurred(1), (size - bs) / 2, (size - bs) / 2, bs, bs);
  return out;
}

}  // namespace

void registerCities(Registry& reg) {
  // The loop variable refers to an entry of kCities itself, so the references captured below stay
  // valid after this function returns.
  for (const CityStyle& st : kCities) {
    std::string base = std::string("CityAssets/") + st.folder + "/";
    std::string mood = std::string(" (") + st.mood + ")";
    reg.picture(base + "MainBoard", kBoard, kBoard,
                "match board frame with four wells for the quadrant plates" + mood, [&st] { return boardOf(st); });
    reg.picture(base + "MainBackground", kBackW, kBackH, "match scene background, portrait" + mood,
                [&st] { return backgroundOf(st); });
    reg.picture(base + "QuarterBoard", kQuarter, kQuarter, "one quadrant plate (holes are drawn on it)" + mood,
                [&st] { return quarterOf(st); });
    // Holes and arrows are drawn directly, without the cache. The thumbnail makes its own hole
    // from the same colours and size, so the two match.
    reg.picture(base + "Hole", kHole, kHole, "an empty hole with inner shadow" + mood,
                [&st] { return drawHole(rgb(st.holeDeep), rgb(st.holeRim), kHole); });
    reg.picture(base + "Arrow", kArrow, kArrow, "clockwise turning arrow" + mood,
                [&st] { return drawTurnArrow(rgb(st.arrowLight), rgb(st.arrowDark), kArrow, true); });
    reg.picture(base + "ArrowAnticlockwise", kArrow, kArrow, "anticlockwise turning arrow (mirror of Arrow)" + mood,
                [&st] { return drawTurnArrow(rgb(st.arrowLight), rgb(st.arrowDark), kArrow, false); });
    // Gets board, plate and background through memo, so it can run before, after or alongside the
    // tasks for those pictures.
    reg.picture(base + "Thumbnail", 400, 400, "the city's board on its background, for the city windows" + mood,
                [&st] { return drawThumbnail(st, 400); });
  }
}

}  // namespace assetgen
