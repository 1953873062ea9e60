// Pictures that differ by language (logo, marble tutorial) and the tutorial's diagrams.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "assetgen/Marble.h"
#include "assetgen/Registry.h"
#include "assetgen/Shapes.h"
#include "assetgen/Text.h"

namespace assetgen {

namespace {

const Rgba kIndigo = rgb(0x23195a), kGold = rgb(0xf5b82e), kCream = rgb(0xfbf3e4), kTurquoise = rgb(0x2ec4b6);

// A failed font lookup must fail the build, not leave a blank logo behind.
Image textOrThrow(const std::string& text, FontFace face, int px) {
  std::string error;
  Image img = renderText(text, face, px, error);
  if (img.empty()) throw std::runtime_error(error);
  return img;
}

// The smallest picture holding every visible pixel: font line boxes are much taller than the
// letters, most of all for Arabic script.
Image trimmed(const Image& src) {
  int x0 = src.width(), y0 = src.height(), x1 = -1, y1 = -1;
  for (int y = 0; y < src.height(); ++y)
    for (int x = 0; x < src.width(); ++x)
      if (src.at(x, y).a > 0.01f) {
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  if (x1 < 0) return src;
  Image out(x1 - x0 + 1, y1 - y0 + 1);
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) out.at(x - x0, y - y0) = src.at(x, y);
  return out;
}

// Grows a coverage picture by about r pixels (for outlines).
Image dilated(const Image& src, int r) {
  Image b = src.silhouette(Rgba{1, 1, 1, 1}).blurred(r);
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) {
      // A low threshold on the blurred shape gives a crisp outline about r pixels wide.
      float a = clamp01((b.at(x, y).a - 0.04f) * 10.0f);
      b.at(x, y) = {a, a, a, a};
    }
  return b;
}

// Keeps the alpha of `shape` and paints it with paint(x, y).
template <class Paint>
Image painted(const Image& shape, Paint&& paint) {
  Image out(shape.width(), shape.height());
  for (int y = 0; y < shape.height(); ++y)
    for (int x = 0; x < shape.width(); ++x) {
      float a = shape.at(x, y).a;
      if (a <= 0) continue;
      Rgba c = paint(x + 0.5f, y + 0.5f);
      out.at(x, y) = {c.r * a, c.g * a, c.b * a, a};
    }
  return out;
}

Image drawLogo(const std::string& word, FontFace face) {
  const int w = 720, h = 300;
  // Render once to measure, then again at the size that fills the logo's box: text scaled up
  // from a bitmap would be soft.
  const float maxW = 580, maxH = 150;
  Image probe = trimmed(textOrThrow(word, face, 100));
  float fit = std::min(maxW / probe.width(), maxH / probe.height());
  Image text = trimmed(textOrThrow(word, face, static_cast<int>(100 * fit)));
  float k = std::min({1.0f, maxW / text.width(), maxH / text.height()});
  float tw = text.width() * k, th = text.height() * k;
  Image word_(w, h);
  word_.compositeScaled(text, (w - tw) / 2, (h - th) / 2 - 26, tw, th);

  Image img(w, h);
  Image outline = dilated(word_, 7);
  drawShadowOf(img, outline, 0, 8, 6, Rgba{0.02f, 0.0f, 0.08f, 0.6f});
  img.composite(painted(outline, [&](float, float y) { return mix(rgb(0x3a2580), rgb(0x120c33), y / h); }), 0, 0);
  Image rim = dilated(word_, 2);
  img.composite(painted(rim, [](float, float) { return rgb(0xfff1c4); }), 0, 0);
  img.composite(painted(word_, [&](float, float y) {
    float t = clamp01((y - (h - th) / 2 + 26) / th);
    return Gradient{{{0, rgb(0xfff1a6)}, {0.5f, rgb(0xf5b82e)}, {0.52f, rgb(0xe09a12)}, {1, rgb(0xffd25a)}}}.at(t);
  }), 0, 0);
  // Ornament under the word: a line with a turquoise marble in the middle.
  float oy = h - 44.0f;
  for (int side = -1; side <= 1; side += 2) {
    Vec2 a{w / 2.0f + side * 40.0f, oy}, b{w / 2.0f + side * 220.0f, oy};
    fillShape(img, fullBox(img), [&](float x, float y) { return sdSegment(x, y, a, b, 2.5f); }, solid(kGold));
    auto d = starPoints(b.x, b.y, 4, 10, 4);
    fillShape(img, fullBox(img), [&](float x, float y) { return sdPolygon(x, y, d); }, solid(kGold));
  }
  Image marble = drawPlainMarble(kTurquoise, 64);
  img.composite(marble, w / 2 - 32, static_cast<int>(oy) - 32);
  return img;
}

// A small board drawn from shapes: 4 plates of 3×3 holes, marbles given row by row
// ('W', 'B' or '.'), and the holes listed in `glow` lit.
void drawMiniBoard(Image& img, float x0, float y0, float size, const char* marbles, const std::vector<int>& glow,
                   float gap = 0.04f) {
  fillShape(img, fullBox(img), [&](float x, float y) {
    return sdRoundRect(x, y, x0 + size / 2, y0 + size / 2, size / 2, size / 2, size * 0.07f);
  }, linear({0, y0}, {0, y0 + size}, Gradient{{{0, rgb(0x5a3a8c)}, {1, rgb(0x2a1a5a)}}}));
  float m = size * 0.05f, g = size * gap, q = (size - 2 * m - g) / 2;
  Image white = drawPlainMarble(rgb(0xf4f1ea), static_cast<int>(q / 3 * 0.95f));
  Image black = drawPlainMarble(rgb(0x2b2b33), static_cast<int>(q / 3 * 0.95f));
  for (int p = 0; p < 4; ++p) {
    float px = x0 + m + (p % 2) * (q + g), py = y0 + m + (p / 2) * (q + g);
    fillShape(img, fullBox(img), [&](float x, float y) {
      return sdRoundRect(x, y, px + q / 2, py + q / 2, q / 2, q / 2, q * 0.1f);
    }, linear({0, py}, {0, py + q}, Gradient{{{0, kCream}, {1, rgb(0xe6d6b8)}}}));
    for (int i = 0; i < 9; ++i) {
      int row = (p / 2) * 3 + i / 3, col = (p % 2) * 3 + i % 3;
      float hx = px + q * (1 + 2 * (i % 3)) / 6.0f, hy = py + q * (1 + 2 * (i / 3)) / 6.0f, hr = q / 6 * 0.72f;
      bool lit = std::find(glow.begin(), glow.end(), row * 6 + col) != glow.end();
      if (lit)
        fillShape(img, fullBox(img), [&](float x, float y) { return sdCircle(x, y, hx, hy, hr * 1.5f); },
                  radial({hx, hy}, hr * 1.5f, Gradient{{{0, rgb(0xffe27a, 0.9f)}, {1, rgb(0xffd34d, 0)}}}));
      fillShape(img, fullBox(img), [&](float x, float y) { return sdCircle(x, y, hx, hy, hr); },
                radial({hx + hr * 0.3f, hy + hr * 0.3f}, hr * 1.3f, Gradient{{{0, rgb(0x5a4a6a)}, {1, rgb(0x2a2035)}}}));
      char mk = marbles[row * 6 + col];
      if (mk == 'W' || mk == 'B') {
        const Image& mi = mk == 'W' ? white : black;
        img.composite(mi, static_cast<int>(hx - mi.width() / 2.0f), static_cast<int>(hy - mi.height() / 2.0f));
      }
    }
  }
}

Image tutorialBase() {
  const int w = 560, h = 400;
  Image img(w, h);
  fillShape(img, fullBox(img), [&](float x, float y) { return sdRoundRect(x, y, w / 2.0f, h / 2.0f, w / 2.0f - 4, h / 2.0f - 4, 30); },
            linear({0, 0}, {0, static_cast<float>(h)}, Gradient{{{0, rgb(0x3a2580)}, {1, rgb(0x1b1240)}}}));
  return img;
}

Image tapMark(float size) {
  int s = static_cast<int>(size);
  Image img(s, s);
  float c = size / 2;
  for (int k = 0; k < 3; ++k)
    fillShape(img, fullBox(img), [&](float x, float y) { return sdRing(x, y, c, c, c * (0.35f + 0.22f * k), 2.5f); },
              solid(withAlpha(kGold, 0.9f - 0.28f * k)));
  fillShape(img, fullBox(img), [&](float x, float y) { return sdCircle(x, y, c, c, c * 0.16f); }, solid(kGold));
  return img;
}

Image tutorialPage(int page) {
  Image img = tutorialBase();
  const float bs = 320, bx = (560 - bs) / 2, by = 40;
  switch (page) {
    case 1:  // the board: four quadrants pulled slightly apart
      drawMiniBoard(img, bx, by, bs, "....................................", {}, 0.1f);
      break;
    case 2: {  // place a marble: tap an empty hole
      drawMiniBoard(img, bx, by, bs, "......W.....B.......................", {});
      float q = (bs - 2 * bs * 0.05f - bs * 0.04f) / 2;
      float hx = bx + bs * 0.05f + q * 5 / 6.0f, hy = by + bs * 0.05f + q * 3 / 6.0f;
      Image tap = tapMark(90);
      img.composite(tap, static_cast<int>(hx - 45), static_cast<int>(hy - 45));
      Image m = drawPlainMarble(rgb(0xf4f1ea), 44);
      img.composite(m, static_cast<int>(hx - 22), static_cast<int>(hy - 22 - 60), 0.9f);
      fillShape(img, fullBox(img), [&](float x, float y) { return sdSegment(x, y, {hx, hy - 34}, {hx, hy - 18}, 3); }, solid(kGold));
      break;
    }
    case 3: {  // turn a quadrant: both directions; the top-left plate is caught mid-turn
      drawMiniBoard(img, bx, by, bs, "......W.....B.......................", {});
      {
        // Cut the top-left plate out of a second board and lay it back turned and lifted.
        Image other = tutorialBase();
        drawMiniBoard(other, bx, by, bs, "......W.....B.......................", {});
        float m = bs * 0.05f, q = (bs - 2 * m - bs * 0.04f) / 2;
        int qs = static_cast<int>(q) + 2;
        Image plate(qs, qs);
        for (int y = 0; y < qs; ++y)
          for (int x = 0; x < qs; ++x) plate.at(x, y) = other.at(static_cast<int>(bx + m) - 1 + x, static_cast<int>(by + m) - 1 + y);
        // Keep only the plate's rounded shape.
        std::vector<float> cover(static_cast<size_t>(qs) * qs);
        for (int y = 0; y < qs; ++y)
          for (int x = 0; x < qs; ++x)
            cover[static_cast<size_t>(y) * qs + x] = clamp01(0.5f - sdRoundRect(x + 0.5f, y + 0.5f, qs / 2.0f, qs / 2.0f, q / 2, q / 2, q * 0.1f));
        plate.mask(cover);
        float pcx = bx + m + q / 2, pcy = by + m + q / 2;
        // The well left behind, then the lifted plate with its shadow.
        fillShape(img, fullBox(img), [&](float x, float y) { return sdRoundRect(x, y, pcx, pcy, q / 2, q / 2, q * 0.1f); },
                  solid(rgb(0x1b1240)));
        Image sh(img.width(), img.height());
        sh.compositeRotated(plate.silhouette(Rgba{0, 0, 0, 0.6f}), pcx + 4, pcy + 8, 1.12f, -0.35f);
        img.composite(sh.blurred(5), 0, 0);
        img.compositeRotated(plate, pcx, pcy, 1.12f, -0.35f);
      }
      Image cw = drawTurnArrow(rgb(0xffe08a), rgb(0xc8901a), 120, true);
      Image ccw = drawTurnArrow(rgb(0x9ff3f5), rgb(0x0e7c86), 120, false);
      img.composite(cw, static_cast<int>(bx + bs - 70), static_cast<int>(by - 20));
      img.composite(ccw, static_cast<int>(bx - 50), static_cast<int>(by - 20));
      break;
    }
    default: {  // five in a row wins
      drawMiniBoard(img, bx, by, bs, "..B.....B...WWWWW.....B......B......", {12, 13, 14, 15, 16});
      break;
    }
  }
  return img;
}

Image marbleTutorial(bool persian) {
  Image img = tutorialBase();
  const int w = 560;
  // Three designs on a strip, the middle one chosen, with the arrows that move the strip.
  Design a, b, c;
  a.pattern = "stripes";
  a.colors = {rgb(0x2ec4b6), rgb(0x0e5c66), rgb(0xffffff)};
  b.pattern = "star";
  b.colors = {rgb(0xf5b82e), rgb(0xc2185b), rgb(0xfff6cf)};
  b.rarity = 2;
  c.pattern = "dots";
  c.colors = {rgb(0x7b4fd6), rgb(0xf6e1e6), rgb(0xffffff)};
  fillShape(img, fullBox(img), [&](float x, float y) { return sdEllipse(x, y, w / 2.0f, 228, 120, 26); },
            solid(rgb(0x120c33, 0.7f)));
  fillShape(img, fullBox(img), [&](float x, float y) { return std::fabs(sdEllipse(x, y, w / 2.0f, 222, 120, 26)) - 1.5f; },
            solid(kGold));
  img.composite(drawMarble(a, 84), 70, 120, 0.7f);
  img.composite(drawMarble(c, 84), w - 70 - 84, 120, 0.7f);
  img.composite(drawMarble(b, 150), w / 2 - 75, 70);
  for (int side = -1; side <= 1; side += 2) {
    float ax = w / 2.0f + side * 245.0f, ay = 160;
    fillShape(img, fullBox(img), [&](float x, float y) {
      return opUnion(sdSegment(x, y, {ax + side * 12.0f, ay}, {ax - side * 8.0f, ay - 20}, 5),
                     sdSegment(x, y, {ax + side * 12.0f, ay}, {ax - side * 8.0f, ay + 20}, 5));
    }, solid(kGold));
  }
  // Swipe hint: a dotted trail and a tap mark.
  for (int i = 0; i < 6; ++i) {
    float x = (persian ? 200.0f + i * 30 : 360.0f - i * 30), y = 282;
    fillShape(img, fullBox(img), [&](float px, float py) { return sdCircle(px, py, x, y, 4.5f - i * 0.5f); },
              solid(withAlpha(kGold, 1 - i * 0.14f)));
  }
  Image tap = tapMark(60);
  img.composite(tap, persian ? 170 : 360, 252);
  const char* caption = persian ? "برای انتخاب مهره بکشید" : "Swipe to choose your marble";
  Image text = textOrThrow(caption, persian ? FontFace::ArabicBold : FontFace::LatinBold, 30);
  float k = std::min(1.0f, 500.0f / text.width());
  float tw = text.width() * k, th = text.height() * k;
  Image shadow = text.silhouette(Rgba{0, 0, 0, 0.6f}).blurred(2);
  img.compositeScaled(shadow, (w - tw) / 2, 330 + 2, tw, th);
  img.compositeScaled(text, (w - tw) / 2, 330, tw, th);
  return img;
}

}  // namespace

void registerLanguagePictures(Registry& reg) {
  reg.picture("Logo/logo_en", 720, 300, "game logo, English build", [] { return drawLogo("Korvish", FontFace::LatinBold); });
  reg.picture("Logo/logo_fa", 720, 300, "game logo, Persian build", [] { return drawLogo("کورویش", FontFace::ArabicBold); });
  reg.picture("Tutorial/marble_tutorial_en", 560, 400, "marble tutorial picture, English build", [] { return marbleTutorial(false); });
  reg.picture("Tutorial/marble_tutorial_fa", 560, 400, "marble tutorial picture, Persian build", [] { return marbleTutorial(true); });
  const char* pages[4] = {"the board of four quadrants", "placing a marble in an empty hole",
                          "turning a quadrant either way", "five in a row wins"};
  for (int p = 1; p <= 4; ++p)
    reg.picture("Tutorial/page" + std::to_string(p), 560, 400, std::string("tutorial page ") + std::to_string(p) + ": " + pages[p - 1],
                [p] { return tutorialPage(p); });
}

}  // namespace assetgen
