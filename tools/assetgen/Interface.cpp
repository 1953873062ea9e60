// Buttons, panels, bars, frames, glows and backgrounds of the menus, the match, the loading
// screen, the result window, the shop and the daily reward.
#include <cmath>
#include <stdexcept>
#include <string>

#include "assetgen/Marble.h"
#include "assetgen/Registry.h"
#include "assetgen/Shapes.h"
#include "assetgen/Text.h"

namespace assetgen {

namespace {

// The house palette: night indigo, turquoise, gold, rose, cream.
const Rgba kIndigo = rgb(0x23195a), kIndigoDeep = rgb(0x120c33), kTurquoise = rgb(0x2ec4b6), kGold = rgb(0xf5b82e),
           kRose = rgb(0xe84a6f), kCream = rgb(0xfbf3e4), kViolet = rgb(0x7b4fd6);

// A raised button face: gradient body, darker lip below, gloss on top, soft shadow.
Image drawButton(int w, int h, Rgba base) {
  // Layers are composited back to front: shadow, lip, face, gloss, outline. At 360 x 128 the face
  // spans y 7 to 113 and the lip 11 to 117, so 4 px of lip show below. The corner radius is 47.04,
  // which ends the rounding at x = 55 and keeps it within the 56 px caps named at registration.
  // Below a height of about 54 the radius would outgrow the half height hy.
  Image img(w, h);
  const float m = 8, r = (h - 2 * m) * 0.42f;
  float cx = w / 2.0f, hx = w / 2.0f - m, hy = (h - 2 * m) / 2.0f - 3;
  float cyFace = h / 2.0f - 4, cyLip = h / 2.0f;
  auto face = [&](float x, float y) { return sdRoundRect(x, y, cx, cyFace, hx, hy, r); };
  auto lip = [&](float x, float y) { return sdRoundRect(x, y, cx, cyLip, hx, hy, r); };
  // The shape goes to a picture of its own because a shadow is made from a whole picture's
  // silhouette. The opaque black only supplies coverage; the visible tint and strength come from
  // the colour given to drawShadowOf.
  Image shadow(w, h);
  fillShape(shadow, fullBox(shadow), lip, solid(Rgba{0, 0, 0, 1}));
  drawShadowOf(img, shadow, 0, 3, 3, Rgba{0.05f, 0.02f, 0.1f, 0.45f});
  // The lip has the same outline as the face, only 4 px lower, so it must be painted first: the
  // face then covers all but a crescent along the bottom.
  fillShape(img, fullBox(img), lip, solid(shade(base, -0.45f)));
  fillShape(img, fullBox(img), face,
            linear({0, cyFace - hy}, {0, cyFace + hy}, Gradient{{{0, shade(base, 0.28f)}, {0.55f, base}, {1, shade(base, -0.15f)}}}));
  // Gloss band on the upper half.
  fillShape(img, fullBox(img), [&](float x, float y) {
    // Adding 3 to a signed distance pulls its edge 3 px inwards. Intersecting with that smaller
    // face keeps the gloss off the rim even where the corners curve.
    return opIntersect(sdRoundRect(x, y, cx, cyFace - hy * 0.42f, hx - 8, hy * 0.42f, r * 0.7f), face(x, y) + 3);
  }, linear({0, cyFace - hy}, {0, cyFace}, Gradient{{{0, Rgba{1, 1, 1, 0.38f}}, {1, Rgba{1, 1, 1, 0.06f}}}}));
  // The outline idiom used throughout: fabs(d + k) - t is a stroke 2t wide whose middle lies k
  // inside the edge. Here k = t = 0.8, so the line is 1.6 px wide and ends exactly at the face's
  // edge instead of widening the button.
  fillShape(img, fullBox(img), [&](float x, float y) { return std::fabs(face(x, y) + 0.8f) - 0.8f; }, solid(withAlpha(shade(base, -0.5f), 0.5f)));
  return img;
}

// Two equal discs 4 px apart make the depth: the dark one is centred at c + 3, the lit one at c -
// 1. The margins scale with size through r, but these offsets are fixed pixels, so a much larger
// button would look flatter.
Image drawRoundButton(int size, Rgba base) {
  Image img(size, size);
  float c = size / 2.0f, r = size * 0.42f;
  Image shape(size, size);
  fillShape(shape, fullBox(shape), [&](float x, float y) { return sdCircle(x, y, c, c + 3, r); }, solid(Rgba{0, 0, 0, 1}));
  drawShadowOf(img, shape, 0, 2, 3, Rgba{0.05f, 0.02f, 0.1f, 0.45f});
  fillShape(img, fullBox(img), [&](float x, float y) { return sdCircle(x, y, c, c + 3, r); }, solid(shade(base, -0.45f)));
  // The highlight sits up and to the left of the disc's centre, so the gradient radius has to
  // exceed r. At size 128 the farthest point of the face is about 84 px from the highlight, 0.92
  // of the 91 px radius, so the rim stops just short of the darkest stop.
  fillShape(img, fullBox(img), [&](float x, float y) { return sdCircle(x, y, c, c - 1, r); },
            radial({c - r * 0.3f, c - r * 0.5f}, r * 1.7f, Gradient{{{0, shade(base, 0.35f)}, {0.6f, base}, {1, shade(base, -0.25f)}}}));
  fillShape(img, fullBox(img), [&](float x, float y) {
    return opIntersect(sdCircle(x, y, c, c - 1, r - 4), sdEllipse(x, y, c, c - r * 0.45f, r * 0.7f, r * 0.4f));
  }, solid(Rgba{1, 1, 1, 0.22f}));
  return img;
}

// A window: cream body, gold double border, indigo title band; soft shadow around.
Image drawPanel(int w, int h, bool titled) {
  // All parts derive from the body distance: adding to it gives the inner area, the thin line and
  // the outline, so they keep parallel rounded corners when the size changes. The margin m leaves
  // 16 px on each side for the shadow.
  Image img(w, h);
  const float m = 16, r = 44;
  float cx = w / 2.0f, cy = h / 2.0f, hx = w / 2.0f - m, hy = h / 2.0f - m;
  auto body = [&](float x, float y) { return sdRoundRect(x, y, cx, cy, hx, hy, r); };
  Image shape(w, h);
  fillShape(shape, fullBox(shape), body, solid(Rgba{0, 0, 0, 1}));
  drawShadowOf(img, shape, 0, 6, 6, Rgba{0, 0, 0, 0.5f});
  // The whole body is painted gold first; the cream then covers everything more than 7 px inside
  // it, and what stays uncovered is the border.
  fillShape(img, fullBox(img), body, solid(shade(kGold, -0.25f)));
  auto inner = [&](float x, float y) { return body(x, y) + 7; };
  // Cream darkens slightly down the window, and the noise shifts it by at most 2.5% either way: (n
  // - 0.5) * 0.05 with n in 0..1. The fixed seed keeps the texture identical from run to run.
  fillShape(img, fullBox(img), inner, [&](float x, float y) {
    Rgba c = mix(kCream, shade(kCream, -0.08f), y / h);
    float n = fbm(x / 90.0f, y / 90.0f, 5, 3);
    return shade(c, (n - 0.5f) * 0.05f);
  });
  if (titled) {
    const float band = 112;
    // The second distance is negative above y = 16 + 7 + 112 = 135, so the band fills the inner
    // area down to there and inherits its rounded top corners.
    fillShape(img, fullBox(img), [&](float x, float y) { return opIntersect(inner(x, y), y - (m + 7 + band)); },
              linear({0, m}, {0, m + band}, Gradient{{{0, shade(kIndigo, 0.15f)}, {1, kIndigo}}}));
    // Tile lattice in the band, faint.
    int count = static_cast<int>((w - 2 * m - 40) / 64);
    // Centres are 64 px apart and symmetric about the middle. At w = 640, count is 568 / 64 = 8
    // and first is 320 - 7 * 32 = 96. The skip below drops those nearer than 192 px to the middle,
    // so only the stars at 96 and 544 are drawn.
    float first = w / 2.0f - (count - 1) * 32.0f;
    for (int i = 0; i < count; ++i) {
      float sx = first + i * 64.0f, sy = m + 7 + band / 2;
      // The middle of the band is the title's: a lattice behind the words makes them hard to read.
      if (std::fabs(sx - w / 2.0f) < w * 0.3f) continue;
      auto star = starPoints(sx, sy, 8, 24, 16, kPi / 8);
      // The box only limits which pixels are visited, so it must hold the star with its stroke: 24
      // + 1.2 px plus the soft edge fits in 28. A larger star needs a larger box or its tips are
      // cut off.
      fillShape(img, boxAround(img, sx, sy, 28, 28),
                [&](float x, float y) { return opIntersect(std::fabs(sdPolygon(x, y, star)) - 1.2f, inner(x, y)); },
                solid(withAlpha(kGold, 0.28f)));
    }
    // This 4 px rule straddles the lower end of the band and is drawn after it, hiding the seam
    // between indigo and cream.
    fillShape(img, fullBox(img), [&](float x, float y) { return opIntersect(std::fabs(y - (m + 7 + band)) - 2, inner(x, y)); },
              solid(kGold));
  }
  // Thin inner gold line, around the body under the title band.
  const float lineTop = titled ? m + 7 + 112 + 6 : 0;
  // The line lies 13 px inside the body, 6 px in from the gold border. The second term keeps only
  // pixels below lineTop, which is 141 with a title, 6 px under the band. Without a title it is 0
  // and cuts nothing. The 112 in lineTop repeats the band height, so the two must change together.
  fillShape(img, fullBox(img), [&](float x, float y) {
    return opIntersect(std::fabs(body(x, y) + 13) - 1.2f, lineTop - y);
  }, solid(withAlpha(kGold, 0.9f)));
  // Drawn last so that the dark edge lies over the gold border.
  fillShape(img, fullBox(img), [&](float x, float y) { return std::fabs(body(x, y) + 1) - 1.2f; }, solid(shade(kGold, -0.5f)));
  return img;
}

// alpha scales the fill and the shadow but not the edge, which brings its own alpha. The player
// panel, for example, has a fill of 0.7, a shadow of 0.3 * 0.7 = 0.21 and an edge of 0.8. A
// translucent fill also lets the shadow under it show through.
Image drawCard(int w, int h, Rgba fill, Rgba edge, float radius, float alpha = 1) {
  Image img(w, h);
  float cx = w / 2.0f, cy = h / 2.0f;
  auto body = [&](float x, float y) { return sdRoundRect(x, y, cx, cy, w / 2.0f - 4, h / 2.0f - 5, radius); };
  Image shape(w, h);
  fillShape(shape, fullBox(shape), body, solid(Rgba{0, 0, 0, 1}));
  drawShadowOf(img, shape, 0, 2, 2, Rgba{0, 0, 0, 0.3f * alpha});
  fillShape(img, fullBox(img), body,
            linear({0, 0}, {0, static_cast<float>(h)}, Gradient{{{0, withAlpha(shade(fill, 0.08f), alpha)}, {1, withAlpha(shade(fill, -0.06f), alpha)}}}));
  fillShape(img, fullBox(img), [&](float x, float y) { return std::fabs(body(x, y) + 1) - 1.3f; }, solid(edge));
  return img;
}

// The field looks sunken because its shadow falls inwards from the top edge. That shadow is built
// separately, blurred, cut to the field and only then laid over the white.
Image drawInputField(int w, int h) {
  Image img(w, h);
  float cx = w / 2.0f, cy = h / 2.0f;
  auto body = [&](float x, float y) { return sdRoundRect(x, y, cx, cy, w / 2.0f - 3, h / 2.0f - 3, 22); };
  fillShape(img, fullBox(img), body, solid(rgb(0xffffff)));
  Image sh(w, h);
  // Sampling body at y - 6 gives the field moved 6 px down. Subtracting it from a field grown by
  // 20 px leaves a ring outside the field plus a 6 px strip along its top inside. The ring
  // matters: without dark pixels beyond the edge, the blur would fade the shadow right where it
  // should be strongest.
  fillShape(sh, fullBox(sh), [&](float x, float y) { return opSubtract(body(x, y) - 20, body(x, y - 6)); }, solid(Rgba{0, 0, 0, 1}));
  sh = sh.blurred(3);
  // Blurring spreads the ring in both directions, so the mask removes what lies outside the field.
  // It repeats fillShape's coverage formula at pixel centres, which makes its soft edge coincide
  // with that of the white body. One value per pixel, row by row, as mask expects.
  std::vector<float> inside(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) inside[static_cast<size_t>(y) * w + x] = clamp01(0.5f - body(x + 0.5f, y + 0.5f));
  sh.mask(inside);
  // silhouette swaps the working black for a tinted, 30% shadow and keeps the blurred alpha.
  img.composite(sh.silhouette(rgb(0x2a1d55, 0.3f)), 0, 0);
  fillShape(img, fullBox(img), [&](float x, float y) { return std::fabs(body(x, y) + 1) - 1.5f; }, solid(rgb(0xc9b98f)));
  return img;
}

Image drawToggle(bool on) {
  const int w = 160, h = 84;
  Image img(w, h);
  float cy = h / 2.0f;
  auto track = [&](float x, float y) { return sdRoundRect(x, y, w / 2.0f, cy, w / 2.0f - 6, 28, 28); };
  fillShape(img, fullBox(img), track, solid(on ? shade(kTurquoise, -0.1f) : rgb(0x6d6883)));
  // The track minus itself moved down 4 px is a thin crescent along the top, a hard-edged inner
  // shadow. drawBar uses the same trick with 3 px.
  fillShape(img, fullBox(img), [&](float x, float y) { return opSubtract(track(x, y), track(x, y - 4)); }, solid(Rgba{0, 0, 0, 0.25f}));
  // The knob's outer edge meets the track's end, 6 px from the picture's side: its centre is at
  // 124 when on and at 36 when off. Its radius of 30 exceeds the track's half height of 28, so it
  // stands out 2 px above and below.
  float kx = on ? w - 6 - 30.0f : 6 + 30.0f;
  Image knob(w, h);
  fillShape(knob, fullBox(knob), [&](float x, float y) { return sdCircle(x, y, kx, cy, 30); }, solid(Rgba{0, 0, 0, 1}));
  drawShadowOf(img, knob, 0, 3, 3, Rgba{0, 0, 0, 0.4f});
  fillShape(img, fullBox(img), [&](float x, float y) { return sdCircle(x, y, kx, cy, 30); },
            radial({kx - 8, cy - 10}, 40, Gradient{{{0, rgb(0xffffff)}, {1, rgb(0xd8d3e6)}}}));
  return img;
}

Image drawTab(bool on) {
  const int w = 280, h = 96;
  Image img(w, h);
  // The rounded rectangle runs from y = 6 to 110 in a picture 96 high, so its bottom edge falls
  // outside. Only the top corners look rounded.
  auto tab = [&](float x, float y) { return sdRoundRect(x, y, w / 2.0f, h / 2.0f + 10, w / 2.0f - 4, h / 2.0f + 4, 26); };
  // Cutting at y = 94 leaves a flat foot. The outline below uses the same cut and therefore has no
  // bottom line, which lets the tab run into whatever is placed under it.
  auto clipped = [&](float x, float y) { return opIntersect(tab(x, y), y - (h - 2.0f)); };
  Rgba base = on ? kGold : shade(kIndigo, 0.2f);
  fillShape(img, fullBox(img), clipped, linear({0, 0}, {0, static_cast<float>(h)}, Gradient{{{0, shade(base, 0.25f)}, {1, base}}}));
  fillShape(img, fullBox(img), [&](float x, float y) { return opIntersect(std::fabs(tab(x, y) + 1) - 1.5f, y - (h - 2.0f)); },
            solid(shade(base, -0.4f)));
  return img;
}

Image drawPill(int w, int h) {
  Image img(w, h);
  // A corner radius equal to the half height turns both ends into half circles; at 260 x 80 it is
  // 37.
  auto pill = [&](float x, float y) { return sdRoundRect(x, y, w / 2.0f, h / 2.0f, w / 2.0f - 3, h / 2.0f - 3, h / 2.0f - 3); };
  fillShape(img, fullBox(img), pill, solid(rgb(0x0b0824, 0.55f)));
  fillShape(img, fullBox(img), [&](float x, float y) { return std::fabs(pill(x, y) + 1) - 1.5f; }, solid(withAlpha(kGold, 0.8f)));
  return img;
}

Image drawBadge(int size) {
  Image img(size, size);
  float c = size / 2.0f;
  // The white disc is 3 px larger than the red one drawn over it, and the difference is the rim.
  // At size 48 the radii are 22 and 19.
  fillShape(img, fullBox(img), [&](float x, float y) { return sdCircle(x, y, c, c, c - 2); }, solid(rgb(0xffffff)));
  fillShape(img, fullBox(img), [&](float x, float y) { return sdCircle(x, y, c, c, c - 5); },
            radial({c - 4, c - 5}, c, Gradient{{{0, rgb(0xff6b6b)}, {1, rgb(0xc81d3a)}}}));
  return img;
}

// One function draws both halves of a bar. With fill false it draws the track and ignores a and b,
// which is why callers pass empty colours. With fill true it draws the coloured part from a on the
// left to b on the right. Give both the same w and h so that one fits on top of the other.
Image drawBar(int w, int h, bool fill, Rgba a, Rgba b) {
  Image img(w, h);
  float r = h / 2.0f - 2;
  auto bar = [&](float x, float y) { return sdRoundRect(x, y, w / 2.0f, h / 2.0f, w / 2.0f - 2, h / 2.0f - 2, r); };
  if (!fill) {
    fillShape(img, fullBox(img), bar, solid(rgb(0x0b0824, 0.6f)));
    fillShape(img, fullBox(img), [&](float x, float y) { return opSubtract(bar(x, y), bar(x, y - 3)); }, solid(Rgba{0, 0, 0, 0.4f}));
    fillShape(img, fullBox(img), [&](float x, float y) { return std::fabs(bar(x, y) + 0.8f) - 1; }, solid(Rgba{1, 1, 1, 0.25f}));
  } else {
    // The fill is 3 px smaller than the track all round, so the track's edge stays visible when
    // they are stacked.
    fillShape(img, fullBox(img), [&](float x, float y) { return bar(x, y) + 3; },
              linear({0, 0}, {static_cast<float>(w), 0}, Gradient{{{0, a}, {1, b}}}));
    // Shine on the upper part only: at h = 32 it covers y 7 to 14.4, 2 px inside the fill's own
    // edge.
    fillShape(img, fullBox(img), [&](float x, float y) { return opIntersect(bar(x, y) + 5, y - h * 0.45f); },
              solid(Rgba{1, 1, 1, 0.3f}));
  }
  return img;
}

// inner and outer are alphas at the centre and the rim, with inner * 0.45 halfway. For 0.7 and 0
// that gives 0.7, 0.315 and 0, a drop that is steeper near the middle. An outer of 0 makes the
// glow vanish before the circle's edge; anything higher would leave a visible disc.
Image drawRadialGlow(int size, Rgba color, float inner, float outer) {
  Image img(size, size);
  float c = size / 2.0f;
  fillShape(img, fullBox(img), [&](float x, float y) { return sdCircle(x, y, c, c, c - 1); },
            radial({c, c}, c, Gradient{{{0, withAlpha(color, inner)}, {0.5f, withAlpha(color, inner * 0.45f)}, {1, withAlpha(color, outer)}}}));
  return img;
}

Image drawGlowRing(int size, Rgba color) {
  Image img(size, size);
  float c = size / 2.0f, r = size * 0.36f;
  Image ring(size, size);
  fillShape(ring, fullBox(ring), [&](float x, float y) { return sdRing(x, y, c, c, r, size * 0.04f); }, solid(color));
  // A wide and a narrow blur of the same ring add up to a glow that is dense near the line and
  // thin farther out. The radii are truncated to whole pixels: 11 and 4 at size 220. The sharp,
  // lighter core comes after them so that it is not veiled.
  img.composite(ring.blurred(static_cast<int>(size * 0.05f)), 0, 0);
  img.composite(ring.blurred(static_cast<int>(size * 0.02f)), 0, 0);
  fillShape(img, fullBox(img), [&](float x, float y) { return sdRing(x, y, c, c, r, size * 0.012f); }, solid(shade(color, 0.6f)));
  return img;
}

// The middle stays clear apart from the shadow, so a picture placed underneath shows through. At
// size 200 the ring reaches from radius 79 to 97, leaving 3 px to the picture's edge.
Image drawAvatarFrame(int size) {
  Image img(size, size);
  float c = size / 2.0f, r = size * 0.44f;
  Image shape(size, size);
  fillShape(shape, fullBox(shape), [&](float x, float y) { return sdRing(x, y, c, c, r, size * 0.045f); }, solid(Rgba{0, 0, 0, 1}));
  drawShadowOf(img, shape, 0, 3, 3, Rgba{0, 0, 0, 0.45f});
  fillShape(img, fullBox(img), [&](float x, float y) { return sdRing(x, y, c, c, r, size * 0.045f); },
            linear({0, c - r}, {0, c + r}, Gradient{{{0, rgb(0xffe98a)}, {0.5f, kGold}, {1, rgb(0xa8680a)}}}));
  fillShape(img, fullBox(img), [&](float x, float y) { return sdRing(x, y, c, c, r, 1.0f); }, solid(rgb(0xfff3c4, 0.8f)));
  // Four small studs.
  for (int i = 0; i < 4; ++i) {
    // The studs sit on the diagonals at 45, 135, 225 and 315 degrees, centred on the ring's middle
    // line. Their tips reach 0.06 * size, and the box of 0.07 leaves room for the soft edge.
    float a = kPi / 4 + i * kPi / 2, sx = c + r * std::cos(a), sy = c + r * std::sin(a);
    auto d = starPoints(sx, sy, 4, size * 0.06f, size * 0.025f);
    fillShape(img, boxAround(img, sx, sy, size * 0.07f, size * 0.07f), [&](float x, float y) { return sdPolygon(x, y, d); },
              solid(rgb(0xfff6cf)));
  }
  return img;
}

// The collar under a placed marble: it tells the two sides apart whatever designs they wear.
Image drawMarbleBase(bool white) {
  const int size = 128;
  Image img(size, size);
  // The disc is about 123 px wide, while a design drawn at 88% of this picture covers at most
  // about 113 px. Roughly 5 px of collar therefore remain visible on each side.
  float c = size / 2.0f, r = size * 0.48f;
  Image shape(size, size);
  fillShape(shape, fullBox(shape), [&](float x, float y) { return sdCircle(x, y, c, c, r); }, solid(Rgba{0, 0, 0, 1}));
  drawShadowOf(img, shape, 1, 2, 2, Rgba{0, 0, 0, 0.5f});
  Rgba a = white ? rgb(0xffffff) : rgb(0x3a3548), b = white ? rgb(0xc9c4d6) : rgb(0x0d0b14);
  fillShape(img, fullBox(img), [&](float x, float y) { return sdCircle(x, y, c, c, r); },
            linear({0, c - r}, {0, c + r}, Gradient{{{0, a}, {1, b}}}));
  // The rim contrasts with its own collar, darker than the white one and lighter than the black
  // one, so that either edge stays readable.
  fillShape(img, fullBox(img), [&](float x, float y) { return sdRing(x, y, c, c, r - 1, 1.0f); },
            solid(white ? rgb(0x8d88a0) : rgb(0x6d6883)));
  return img;
}

Image drawSparkle(int size, Rgba color) {
  Image img(size, size);
  float c = size / 2.0f;
  // The glow and both stars are added as light, not painted over, so they brighten each other
  // where they overlap. add caps alpha at 1 but not the colour channels.
  fillShape(img, fullBox(img), [&](float x, float y) { return sdCircle(x, y, c, c, c - 1); },
            radial({c, c}, c, Gradient{{{0, withAlpha(color, 0.7f)}, {0.35f, withAlpha(color, 0.2f)}, {1, withAlpha(color, 0)}}}), true);
  auto big = starPoints(c, c, 4, c * 0.95f, c * 0.12f);
  auto small = starPoints(c, c, 4, c * 0.55f, c * 0.1f, kPi / 4);
  fillShape(img, fullBox(img), [&](float x, float y) { return sdPolygon(x, y, big); }, solid(shade(color, 0.7f)), true);
  fillShape(img, fullBox(img), [&](float x, float y) { return sdPolygon(x, y, small); }, solid(shade(color, 0.5f)), true);
  // The core uses normal blending, which replaces whatever sum the additive layers reached with
  // plain white.
  fillShape(img, fullBox(img), [&](float x, float y) { return sdCircle(x, y, c, c, c * 0.14f); }, solid(rgb(0xffffff)));
  return img;
}

Image drawRays(int size, Rgba color) {
  Image img(size, size);
  float c = size / 2.0f;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      float dx = x + 0.5f - c, dy = y + 0.5f - c, r = std::hypot(dx, dy) / c;
      if (r >= 1) continue;
      float th = std::atan2(dy, dx);
      // The cosine repeats 12 times per turn, giving 12 rays, and smoothstep flattens their tops
      // and the gaps between them. The factor must stay a whole number, or a break would show
      // where atan2 jumps from pi to -pi. The picture repeats after a turn of 30 degrees.
      float ray = smoothstep(0.2f, 0.8f, 0.5f + 0.5f * std::cos(th * 12));
      float fade = (1 - r) * (1 - r);
      // A weak glow fills the gaps between the rays. At half radius fade is 0.25, so alpha is
      // 0.2625 in a ray and 0.0625 between rays. At the centre the sum would be 1.05, hence the
      // clamp.
      img.blend(x, y, color, clamp01(ray * fade * 0.8f + fade * 0.25f));
    }
  return img;
}

// The tails and folds come first and the band covers their inner ends. At 600 x 160 the band ends
// at x = 84 and 516, while each tail runs on behind it for another 36 px, so no gap opens at the
// joint.
Image drawRibbon(int w, int h, Rgba base) {
  Image img(w, h);
  const float cx = w / 2.0f, cy = h * 0.55f, bh = h * 0.4f, drop = bh * 0.28f;
  const float bandHalf = w * 0.36f;
  // Tails behind the band's ends, each with a notch, and the dark fold that joins them.
  for (int side = -1; side <= 1; side += 2) {
    auto X = [&](float f) { return cx + side * (w * 0.5f - f * w); };  // f measured from the outer edge
    // The fifth point makes the notch: it lies halfway up the outer edge but 6% of the width
    // further in. side mirrors the x values only, so the two tails list their points in opposite
    // directions round the shape.
    std::vector<Vec2> tail = {{X(0.02f), cy - bh * 0.3f + drop}, {X(0.2f), cy - bh * 0.3f + drop},
                              {X(0.2f), cy + bh * 0.7f + drop}, {X(0.02f), cy + bh * 0.7f + drop},
                              {X(0.08f), cy + bh * 0.2f + drop}};
    fillShape(img, fullBox(img), [&](float x, float y) { return sdPolygon(x, y, tail); },
              linear({0, cy}, {0, cy + bh}, Gradient{{{0, shade(base, -0.2f)}, {1, shade(base, -0.4f)}}}));
    // The fold starts at X(0.14), which is exactly the band's end because 0.5 - 0.14 = 0.36, the
    // factor in bandHalf. Its top is tucked 2 px under the band. Change one of these fractions and
    // the others have to follow.
    std::vector<Vec2> fold = {{X(0.14f), cy + bh * 0.5f - 2}, {X(0.2f), cy + bh * 0.5f - 2}, {X(0.2f), cy + bh * 0.7f + drop}};
    fillShape(img, fullBox(img), [&](float x, float y) { return sdPolygon(x, y, fold); }, solid(shade(base, -0.6f)));
  }
  auto band = [&](float x, float y) {
    float t = (x - cx) / bandHalf;
    // Sampling at y + lift moves the shape up by lift: 12 px in the middle and 0 at the ends. On
    // the 600 x 160 ribbon the band covers y 44 to 108 in the middle and 56 to 120 at its ends.
    float lift = 12 * (1 - t * t);  // the band arches up in the middle
    return sdRoundRect(x, y + lift, cx, cy, bandHalf, bh / 2, 8);
  };
  Image shape(w, h);
  fillShape(shape, fullBox(shape), band, solid(Rgba{0, 0, 0, 1}));
  drawShadowOf(img, shape, 0, 5, 4, Rgba{0, 0, 0, 0.4f});
  fillShape(img, fullBox(img), band, [&](float x, float y) {
    float t = (x - cx) / bandHalf;
    // The same arch is applied again so that the shading follows the band. At the middle's top
    // edge, y = 44, this gives (44 + 12 - 56) / 64 = 0. If the 12 differs from the one in band,
    // the gradient slides against the shape.
    float local = (y + 12 * (1 - t * t) - (cy - bh / 2)) / bh;
    return Gradient{{{0, shade(base, 0.35f)}, {0.5f, base}, {1, shade(base, -0.15f)}}}.at(local);
  });
  fillShape(img, fullBox(img), [&](float x, float y) { return std::fabs(band(x, y) + 7) - 1.5f; }, solid(Rgba{1, 1, 1, 0.5f}));
  return img;
}

Image drawBanner(int w, int h, Rgba base, int stars) {
  Image img = drawRibbon(w, h, base);
  float cx = w / 2.0f;
  for (int i = 0; i < stars; ++i) {
    // Stars are centred on the ribbon and the outer ones hang lower. With three stars at h = 220
    // the offsets are -70, 0 and 70 and the heights 50, 37.4 and 50. With one star the offset is
    // 0, and with none the loop does not run.
    float off = (i - (stars - 1) / 2.0f) * 70, sy = h * 0.17f + std::fabs(off) * 0.18f;
    // The star at index stars / 2 is the large one: the middle of three, or the only one.
    float rs = i == stars / 2 ? 30 : 22;
    auto st = starPoints(cx + off, sy, 5, rs, rs * 0.45f);
    // A new picture for each star keeps earlier stars out of its shadow; a shared one would darken
    // them again on every pass.
    Image sh(w, h);
    fillShape(sh, fullBox(sh), [&](float x, float y) { return sdPolygon(x, y, st); }, solid(Rgba{0, 0, 0, 1}));
    drawShadowOf(img, sh, 0, 2, 2, Rgba{0, 0, 0, 0.4f});
    fillShape(img, fullBox(img), [&](float x, float y) { return sdPolygon(x, y, st); },
              linear({0, sy - rs}, {0, sy + rs}, Gradient{{{0, rgb(0xfff1a6)}, {1, rgb(0xf0a000)}}}));
  }
  return img;
}

Image drawVersusPanel(bool top) {
  const int w = 720, h = 420;
  Image img(w, h);
  Rgba base = top ? kViolet : kRose;
  // The lower edge of the top panel and the upper edge of the bottom panel both rise 80 px from
  // left to right, so they run parallel when the panels face each other. Keep the two slopes
  // equal. The plain w is accepted inside the braces because it is a compile-time constant that a
  // float holds exactly.
  std::vector<Vec2> poly = top ? std::vector<Vec2>{{0, 30}, {w, 0}, {w, h - 90.0f}, {0, h - 10.0f}}
                               : std::vector<Vec2>{{0, 90}, {w, 10}, {w, h - 30.0f}, {0, h - 0.0f}};
  Image shape(w, h);
  fillShape(shape, fullBox(shape), [&](float x, float y) { return sdPolygon(x, y, poly); }, solid(Rgba{0, 0, 0, 1}));
  drawShadowOf(img, shape, 0, 8, 6, Rgba{0, 0, 0, 0.45f});
  fillShape(img, fullBox(img), [&](float x, float y) { return sdPolygon(x, y, poly); },
            linear({0, 0}, {static_cast<float>(w), static_cast<float>(h)}, Gradient{{{0, shade(base, 0.15f)}, {1, shade(base, -0.35f)}}}));
  // Diagonal speed lines.
  for (int i = 0; i < 14; ++i) {
    // The lines start at x = -100 and go on to 680 at the bottom, each leaning 260 px to the
    // right, so the first and last ones still cross the corners. Their widths cycle through 4, 8
    // and 12 px, and the intersection trims them to the panel.
    float x0 = i * 60.0f - 100;
    fillShape(img, fullBox(img), [&](float x, float y) {
      return opIntersect(sdSegment(x, y, {x0, static_cast<float>(h)}, {x0 + 260, 0}, 2 + (i % 3) * 2.0f), sdPolygon(x, y, poly));
    }, solid(Rgba{1, 1, 1, 0.07f}));
  }
  fillShape(img, fullBox(img), [&](float x, float y) { return std::fabs(sdPolygon(x, y, poly) + 6) - 2; }, solid(withAlpha(kGold, 0.85f)));
  return img;
}

Image drawStagePlatform() {
  const int w = 420, h = 150;
  Image img(w, h);
  float cx = w / 2.0f;
  // The same ellipse is drawn twice, 18 px apart; the lower, darker one shows as the pedestal's
  // side.
  fillShape(img, fullBox(img), [&](float x, float y) { return sdEllipse(x, y, cx, 92, 196, 46); },
            solid(shade(kIndigoDeep, -0.2f)));
  fillShape(img, fullBox(img), [&](float x, float y) { return sdEllipse(x, y, cx, 74, 196, 46); },
            radial({cx, 60}, 200, Gradient{{{0, shade(kIndigo, 0.45f)}, {1, shade(kIndigo, -0.1f)}}}));
  // sdEllipse scales by the smaller radius, so this stroke is not even: about 1.8 px to each side
  // at the top and bottom, but about 7.7 px at the left and right ends. Allow for that before
  // widening the ellipse towards the picture's edge.
  fillShape(img, fullBox(img), [&](float x, float y) { return std::fabs(sdEllipse(x, y, cx, 74, 196, 46)) - 1.8f; },
            solid(withAlpha(kGold, 0.9f)));
  fillShape(img, fullBox(img), [&](float x, float y) { return std::fabs(sdEllipse(x, y, cx, 74, 150, 32)) - 1.2f; },
            solid(withAlpha(kGold, 0.45f)));
  return img;
}

Image drawLightCone() {
  const int w = 360, h = 520;
  Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float t = static_cast<float>(y) / h;
      // The half width grows from 30 px at the top to nearly 180 at the bottom, which is half the
      // picture.
      float half = 30 + t * 150;
      float d = std::fabs(x + 0.5f - w / 2.0f) / half;
      if (d >= 1) continue;
      // Three factors: soft sides, light that grows towards the floor, and a fade over the last
      // 15% so that the cone does not end in a hard line. On the axis alpha is 0.15 at the top and
      // about 0.53 at 85% of the height.
      float a = (1 - d * d) * (0.15f + 0.45f * t) * (1 - smoothstep(0.85f, 1.0f, t));
      img.blend(x, y, Rgba{1, 1, 1, 1}, a);
    }
  return img;
}

Image drawMenuBackground() {
  const int w = 720, h = 1280;
  Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float t = static_cast<float>(y) / h;
      Rgba c = mix(rgb(0x3a2580), kIndigoDeep, smoothstep(0.0f, 1.0f, t));
      float n = fbm(x / 300.0f, y / 300.0f, 91, 4);
      c = mix(c, rgb(0x5a2d8c), (n - 0.4f) * 0.5f);
      // Assigning directly is right only because alpha is 1, where straight and premultiplied
      // colours are equal. It overwrites the pixel, so this pass has to come before all the
      // others.
      img.at(x, y) = {c.r, c.g, c.b, 1};
    }
  // Faint tile lattice.
  const float s = 144;
  // The extra step covers stars centred beyond the edge. Row 9 lies at y = 1296, outside the 1280
  // px picture, yet its upper tips still reach into it. Boxes wholly outside are clipped to
  // nothing.
  for (int gy = 0; gy <= h / s + 1; ++gy)
    for (int gx = 0; gx <= w / s + 1; ++gx) {
      float cx = gx * s, cy = gy * s;
      auto star = starPoints(cx, cy, 8, s * 0.38f, s * 0.28f, kPi / 8);
      fillShape(img, boxAround(img, cx, cy, s * 0.45f, s * 0.45f), [&](float x, float y) { return std::fabs(sdPolygon(x, y, star)) - 1.4f; },
                solid(withAlpha(kGold, 0.08f)));
    }
  // Soft stars.
  for (int i = 0; i < 90; ++i) {
    // Each star uses three inputs of its own, 1 to 3 for the first and 4 to 6 for the second, so
    // no value is shared and the sky is the same on every run. The factor 0.7 keeps the centres in
    // the upper 70% of the picture.
    float x = hashUnit(i * 3 + 1) * w, y = hashUnit(i * 3 + 2) * h * 0.7f, r = 0.8f + hashUnit(i * 3 + 3) * 1.8f;
    fillShape(img, boxAround(img, x, y, r * 3, r * 3), [&](float px, float py) { return sdCircle(px, py, x, y, r * 3); },
              radial({x, y}, r * 3, Gradient{{{0, Rgba{1, 1, 1, 0.8f}}, {1, Rgba{1, 1, 1, 0}}}}), true);
  }
  // A skyline of a dome between two minarets along the bottom.
  {
    // The skyline is one combined distance painted once. Its colour is translucent, so parts
    // painted separately would show darker patches wherever they overlap.
    const float ground = h - 70.0f, cx = w / 2.0f;
    auto skyline = [&](float x, float y) {
      float drum = sdRoundRect(x, y, cx, ground - 60, 120, 60, 6);
      // Onion dome: pointed at the top, widest two thirds down, pinched where it meets the drum.
      const float top = ground - 380, domeH = 270;
      // t runs from 0 at the dome's tip to 1 at its foot, which reaches 10 px into the drum so
      // that the two join.
      float t = (y - top) / domeH;
      // The sine peaks at t = 0.61 with a half width of 125 and falls to about 52 at t = 1. Within
      // 0..1 it stays positive; outside it can turn negative, and pow of a negative number to 1.4
      // is NaN, hence the guard.
      float halfW = (t <= 0 || t >= 1) ? -1.0f : 125 * std::pow(std::sin(kPi * t * 0.82f), 1.4f);
      // This is the horizontal gap to the outline, not a true distance, which is enough to decide
      // inside and outside. The 1e3 puts rows above and below the dome far outside, so the union
      // ignores them there.
      float dome = (t <= 0 || t >= 1) ? 1e3f : std::fabs(x - cx) - halfW;
      float finial = opUnion(sdSegment(x, y, {cx, top + 4}, {cx, top - 40}, 3), sdCircle(x, y, cx, top - 18, 7));
      float shape = opUnion(opUnion(drum, dome), finial);
      for (int side = -1; side <= 1; side += 2) {
        float mx = cx + side * 215.0f;
        float shaft = sdRoundRect(x, y, mx, ground - 170, 16, 170, 3);
        float balcony = sdRoundRect(x, y, mx, ground - 270, 24, 7, 3);
        float cap = opIntersect(sdCircle(x, y, mx, ground - 340, 20), (ground - 340) - y + 0.0f);
        float spire = sdSegment(x, y, {mx, ground - 358}, {mx, ground - 385}, 2.5f);
        shape = opUnion(shape, opUnion(opUnion(shaft, balcony), opUnion(opUnion(sdRoundRect(x, y, mx, ground - 345, 20, 6, 2), cap), spire)));
      }
      // Everything below ground - 4 is solid; the 4 px overlap avoids a seam under the buildings.
      float land = (ground - 4) - y;
      return opUnion(shape, land);
    };
    // Rows above ground - 420 = 790 are skipped, which saves evaluating this costly distance over
    // most of the picture. Anything added to the skyline above that row would be cut off.
    fillShape(img, {0, static_cast<int>(ground - 420), w, h}, skyline, solid(rgb(0x0b0720, 0.9f)));
  }
  // The vignette comes last so that it darkens sky, stars and skyline alike. The corners lie at a
  // scaled distance of about 0.98, which gives roughly 0.38 black, while everything within 0.5 of
  // the centre is untouched.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float dx = (x - w / 2.0f) / (w * 0.75f), dy = (y - h / 2.0f) / (h * 0.7f);
      img.blend(x, y, Rgba{0, 0, 0, 0.5f}, smoothstep(0.5f, 1.2f, std::sqrt(dx * dx + dy * dy)));
    }
  return img;
}

// A faint glassy marble for the animated menu background.
Image drawBackgroundBall(Rgba color) {
  const int size = 160;
  Image img(size, size);
  // Only the pattern and the colours are set; the other fields of the design keep their defaults.
  Design d;
  d.pattern = "solid";
  d.colors = {color, shade(color, -0.3f), shade(color, 0.5f)};
  Image m = drawMarble(d, 128);
  Image glow = drawRadialGlow(size, color, 0.35f, 0);
  img.composite(glow, 0, 0);
  // An offset of 16 centres the 128 px marble in the 160 px picture. At 55% opacity the glow drawn
  // beneath still shows through it.
  img.composite(m, 16, 16, 0.55f);
  return img;
}

Image drawEmptySlot() {
  const int size = 160;
  Image img(size, size);
  float c = size / 2.0f, r = size * 0.36f;
  fillShape(img, fullBox(img), [&](float x, float y) { return sdCircle(x, y, c, c, r); }, solid(rgb(0x0b0824, 0.35f)));
  fillShape(img, fullBox(img), [&](float x, float y) {
    float th = std::atan2(y - c, x - c);
    // The cosine's sign splits the ring into 16 dashes and 16 gaps. In a gap the distance becomes
    // at least 10, so nothing is drawn. In a dash it never drops below 0, so coverage tops out at
    // 0.5 and the white arrives at about 0.225 alpha.
    float dash = std::cos(th * 16) > 0 ? 0 : 10;
    return std::max(sdRing(x, y, c, c, r, 2.0f), dash);
  }, solid(Rgba{1, 1, 1, 0.45f}));
  return img;
}

Image drawLastMove() {
  const int size = 120;
  Image img(size, size);
  float c = size / 2.0f;
  // Only a ring 5 px wide is drawn, so the marble it surrounds stays visible. Its outer radius is
  // about 54 of the 60 px available.
  fillShape(img, fullBox(img), [&](float x, float y) { return sdRing(x, y, c, c, size * 0.43f, 2.5f); }, solid(withAlpha(kGold, 0.95f)));
  return img;
}

Image drawVsEmblem() {
  const int size = 240;
  Image img(size, size);
  float c = size / 2.0f;
  Image shape(size, size);
  auto seal = starPoints(c, c, 12, size * 0.46f, size * 0.4f);
  fillShape(shape, fullBox(shape), [&](float x, float y) { return sdPolygon(x, y, seal); }, solid(Rgba{0, 0, 0, 1}));
  drawShadowOf(img, shape, 0, 5, 5, Rgba{0, 0, 0, 0.5f});
  fillShape(img, fullBox(img), [&](float x, float y) { return sdPolygon(x, y, seal); },
            radial({c - 20, c - 30}, size * 0.6f, Gradient{{{0, rgb(0xffe27a)}, {1, rgb(0xc07a0c)}}}));
  fillShape(img, fullBox(img), [&](float x, float y) { return sdCircle(x, y, c, c, size * 0.34f); },
            radial({c - 15, c - 25}, size * 0.45f, Gradient{{{0, shade(kRose, 0.2f)}, {1, shade(kRose, -0.45f)}}}));
  std::string error;
  Image text = renderText("VS", FontFace::LatinBold, 96, error);
  // This check has to come before the scaling below, which divides by the text's width. Throwing
  // passes on the text renderer's own message.
  if (text.empty()) throw std::runtime_error(error);
  // The lettering is shrunk to at most half the picture's width, 120 px, and never enlarged; the
  // same factor on the height keeps its proportions.
  float k = std::min(1.0f, size * 0.5f / text.width());
  float tw = text.width() * k, th = text.height() * k, tx = (size - tw) / 2, ty = (size - th) / 2 - size * 0.01f;
  img.compositeScaled(text.silhouette(Rgba{0.1f, 0, 0.05f, 0.7f}).blurred(2), tx, ty + 3, tw, th);
  Image gold(text.width(), text.height());
  for (int y = 0; y < text.height(); ++y)
    for (int x = 0; x < text.width(); ++x) {
      float a = text.at(x, y).a;
      Rgba c = mix(rgb(0xffffff), rgb(0xffd25a), static_cast<float>(y) / text.height());
      // Pixels are stored premultiplied, so the colour is multiplied by the glyph's alpha. Without
      // that the soft edges of the letters would come out too bright.
      gold.at(x, y) = {c.r * a, c.g * a, c.b * a, a};
    }
  img.compositeScaled(gold, tx, ty, tw, th);
  return img;
}

}  // namespace

// Each entry pairs a name, a size and a usage note with a function that draws the picture. The
// size is written again in the drawing call, or fixed inside the function as for toggles and tabs,
// so change both together.
void registerInterface(Registry& reg) {
  struct ButtonLook {
    const char* name;
    Rgba color;
    const char* use;
  };
  // The palette constants are set up by calls to rgb during start-up. Call this function only
  // after that, not from another file's static initialiser, or the colours may be copied while
  // still zero.
  const ButtonLook buttons[] = {
      {"button_primary", kTurquoise, "main action (play, start, save, continue)"},
      {"button_secondary", kViolet, "secondary action (later, nevermind, tabs of actions)"},
      {"button_danger", kRose, "quit, decline, cancel"},
      {"button_gold", kGold, "buy, collect reward, shop"},
      {"button_disabled", rgb(0x8a8799), "any button while it cannot be pressed"},
  };
  for (const auto& b : buttons) {
    // The lambda captures its own copy of the colour. A reference to c or b would dangle if the
    // lambda is run after this loop.
    Rgba c = b.color;
    reg.picture(std::string("UI/") + b.name, 360, 128, std::string("button face, stretch with 56 px caps: ") + b.use,
                [c] { return drawButton(360, 128, c); });
  }
  reg.picture("UI/button_round", 128, 128, "round icon button (settings, back, close, sound); put an Icons/ glyph on it",
              [] { return drawRoundButton(128, kViolet); });
  reg.picture("UI/button_round_gold", 128, 128, "round icon button, highlighted (daily reward lit, shop)",
              [] { return drawRoundButton(128, kGold); });
  reg.picture("UI/panel", 640, 880, "window with title band (settings, profile, leaderboard, friends, city choice)",
              [] { return drawPanel(640, 880, true); });
  reg.picture("UI/panel_small", 640, 480, "small dialog with title band (quit, rate, update, alias, low coins)",
              [] { return drawPanel(640, 480, true); });
  reg.picture("UI/panel_plain", 640, 480, "dialog without title band (pop-ups, notices)", [] { return drawPanel(640, 480, false); });
  reg.picture("UI/list_row", 600, 120, "row of a list (leaderboard, friends, requests)",
              [] { return drawCard(600, 120, rgb(0xffffff), rgb(0xd8c89c), 24); });
  reg.picture("UI/list_row_highlight", 600, 120, "row of a list, the player's own",
              [] { return drawCard(600, 120, rgb(0xfff2c6), kGold, 24); });
  reg.picture("UI/input_field", 560, 100, "text input (alias, friend number, referral code)", [] { return drawInputField(560, 100); });
  reg.picture("UI/toggle_on", 160, 84, "switch, on (music, effects)", [] { return drawToggle(true); });
  reg.picture("UI/toggle_off", 160, 84, "switch, off", [] { return drawToggle(false); });
  reg.picture("UI/tab_on", 280, 96, "tab, selected (weekly / total, shop sections)", [] { return drawTab(true); });
  reg.picture("UI/tab_off", 280, 96, "tab, not selected", [] { return drawTab(false); });
  reg.picture("UI/coin_pill", 260, 80, "counter background; an Icons/coin goes at its left end", [] { return drawPill(260, 80); });
  reg.picture("UI/badge", 48, 48, "notification dot (friends requests)", [] { return drawBadge(48); });
  reg.picture("UI/progress_back", 400, 32, "progress bar track (city unlock progress)",
              [] { return drawBar(400, 32, false, {}, {}); });
  reg.picture("UI/progress_fill", 400, 32, "progress bar fill, drawn by fill amount",
              [] { return drawBar(400, 32, true, rgb(0xf5b82e), rgb(0xffe27a)); });
  reg.picture("UI/selection_ring", 220, 220, "selection mark around a chosen item (city, difficulty)",
              [] { return drawGlowRing(220, kGold); });
  reg.picture("UI/ribbon", 600, 160, "title ribbon over windows", [] { return drawRibbon(600, 160, kRose); });

  reg.picture("Match/marble_white_base", 128, 128, "collar under a White marble; draw the design at 88% on top",
              [] { return drawMarbleBase(true); });
  reg.picture("Match/marble_black_base", 128, 128, "collar under a Black marble; draw the design at 88% on top",
              [] { return drawMarbleBase(false); });
  reg.picture("Match/avatar_frame", 200, 200, "gold frame around a player's design", [] { return drawAvatarFrame(200); });
  reg.picture("Match/turn_glow", 240, 240, "glow behind the avatar of the side to move", [] { return drawGlowRing(240, kTurquoise); });
  // Track and fills share 420 x 36, so the normal and the low-time fill can be swapped without
  // moving anything.
  reg.picture("Match/timer_back", 420, 36, "turn-time bar track", [] { return drawBar(420, 36, false, {}, {}); });
  reg.picture("Match/timer_fill", 420, 36, "turn-time bar, drawn by fill amount",
              [] { return drawBar(420, 36, true, rgb(0x1fa37a), rgb(0x7fe0b5)); });
  reg.picture("Match/timer_fill_low", 420, 36, "turn-time bar when little time is left",
              [] { return drawBar(420, 36, true, rgb(0xc81d3a), rgb(0xff8a65)); });
  reg.picture("Match/player_panel", 600, 140, "panel behind a player's avatar, name and timer",
              [] { return drawCard(600, 140, rgb(0x120c33), withAlpha(kGold, 0.8f), 36, 0.7f); });
  reg.picture("Match/win_particle", 128, 128, "winning-line effect on each winning hole (draw additively)",
              [] { return drawSparkle(128, rgb(0xffd34d)); });
  reg.picture("Match/win_spark", 48, 48, "small spark for particle bursts", [] { return drawSparkle(48, rgb(0xfff1b0)); });
  reg.picture("Match/win_ring", 160, 160, "glowing ring around a winning hole", [] { return drawGlowRing(160, rgb(0xffd34d)); });
  reg.picture("Match/last_move", 120, 120, "ring marking the hole of the last placed marble", [] { return drawLastMove(); });

  reg.picture("Loading/vs", 240, 240, "versus sign between the two players", [] { return drawVsEmblem(); });
  reg.picture("Loading/panel_top", 720, 420, "slanted panel of this device's player", [] { return drawVersusPanel(true); });
  reg.picture("Loading/panel_bottom", 720, 420, "slanted panel of the opponent", [] { return drawVersusPanel(false); });

  // The last argument is the number of stars: three for a win, none for a loss, one for a draw.
  reg.picture("Result/banner_win", 640, 220, "result window: win banner", [] { return drawBanner(640, 220, rgb(0xe0a21a), 3); });
  reg.picture("Result/banner_lose", 640, 220, "result window: loss banner", [] { return drawBanner(640, 220, rgb(0x5a6b8c), 0); });
  reg.picture("Result/banner_draw", 640, 220, "result window: draw banner", [] { return drawBanner(640, 220, rgb(0x2aa39a), 1); });
  reg.picture("Result/rays", 512, 512, "light rays behind the banner or a reward (turn it slowly)",
              [] { return drawRays(512, rgb(0xfff1b0)); });

  reg.picture("Menu/stage_platform", 420, 150, "pedestal under the chosen marble", [] { return drawStagePlatform(); });
  reg.picture("Menu/stage_light", 360, 520, "light cone over the chosen marble (white; tint by rarity)", [] { return drawLightCone(); });
  reg.picture("Menu/ball_gradient", 360, 360, "glow behind the chosen marble (white; tint by rarity)",
              [] { return drawRadialGlow(360, rgb(0xffffff), 0.7f, 0); });
  reg.picture("Menu/ball_shadow", 200, 60, "shadow under the chosen marble", [] {
    Image img(200, 60);
    // The gradient is circular while the shape is flat. The ends, 92 px from the centre, fade to
    // nothing, but the upper and lower edges are only 22 px away, 24% along the gradient, and stay
    // fairly dark.
    fillShape(img, fullBox(img), [](float x, float y) { return sdEllipse(x, y, 100, 30, 92, 22); },
              radial({100, 30}, 92, Gradient{{{0, Rgba{0, 0, 0, 0.55f}}, {1, Rgba{0, 0, 0, 0}}}}));
    return img;
  });
  reg.picture("Menu/slot_empty", 160, 160, "empty slot at either end of the marble list", [] { return drawEmptySlot(); });

  reg.picture("Background/menu", 720, 1280, "menu and shop background, portrait", [] { return drawMenuBackground(); });
  const uint32_t ballColors[6] = {0x2ec4b6, 0xe84a6f, 0xf5b82e, 0x7b4fd6, 0x4bb3fd, 0x98c65b};
  // Names count from 1, ball1 to ball6, while the array counts from 0. The bound must match the
  // array's length when a colour is added.
  for (int i = 0; i < 6; ++i) {
    Rgba c = rgb(ballColors[i]);
    reg.picture("Background/ball" + std::to_string(i + 1), 160, 160, "floating marble of the animated background",
                [c] { return drawBackgroundBall(c); });
  }

  reg.picture("Shop/ball_back", 240, 280, "card behind a design in the shop (white; tint by rarity)",
              [] { return drawCard(240, 280, rgb(0xffffff), rgb(0xffffff, 0.9f), 32); });
  reg.picture("Shop/price_tag", 200, 64, "price tag under a design not owned yet",
              [] { return drawCard(200, 64, rgb(0x120c33), withAlpha(kGold, 0.9f), 30, 0.85f); });
}

}  // namespace assetgen
