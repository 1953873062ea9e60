// Icons: white glyphs with a soft shadow for buttons, and full-colour objects (coin, trophy,
// chests, star, gift).
#include <cmath>
#include <functional>

#include "assetgen/Registry.h"
#include "assetgen/Shapes.h"

namespace assetgen {

namespace {

using Sdf = std::function<float(float, float)>;

// Icons are square. Shapes scale with this size, but several outlines in the object icons are
// fixed in pixels and would look thinner on a larger icon.
constexpr int kIcon = 128;

// Glyph given in unit coordinates (0..1 across the icon); distances come back in unit too.
Image glyph(int size, const std::function<float(float, float)>& unitSdf) {
  float s = static_cast<float>(size);
  Image shape(size, size);
  // Coordinates are divided by the size and the distance is multiplied back, so fillShape works in
  // pixels. A half width of 0.05 becomes 6.4 pixels at size 128. The shape goes to its own image
  // because the shadow is made from its alpha.
  fillShape(shape, fullBox(shape), [&](float x, float y) { return unitSdf(x / s, y / s) * s; }, solid(Rgba{1, 1, 1, 1}));
  Image img(size, size);
  // The shadow is drawn first so that the glyph covers it. At size 128 it is shifted down 3 pixels
  // with a blur of 3; the added 1 keeps some blur on tiny icons, where the product truncates to
  // zero.
  drawShadowOf(img, shape, 0, static_cast<int>(s * 0.025f), static_cast<int>(s * 0.02f) + 1, Rgba{0.05f, 0.02f, 0.12f, 0.45f});
  img.composite(shape, 0, 0);
  return img;
}

// Lets the glyph formulas give both end points as plain numbers. The result is a distance in unit
// coordinates, negative inside the stroke.
float seg(float u, float v, float x0, float y0, float x1, float y1, float hw) {
  return sdSegment(u, v, {x0, y0}, {x1, y1}, hw);
}

// Head and shoulders around (cx, cy). Every offset and radius is multiplied by k, so k changes the
// size without moving the centre.
float bust(float u, float v, float cx, float cy, float k) {
  float head = sdCircle(u, v, cx, cy - 0.13f * k, 0.11f * k);
  float body = sdRoundRect(u, v, cx, cy + 0.16f * k, 0.19f * k, 0.12f * k, 0.11f * k);
  // The two minus signs cancel, leaving v - (cy + 0.24k), which is negative above that line. The
  // intersection thus trims the lowest 0.04k of the body, where its rounded corners are.
  body = opIntersect(body, -(v - (cy + 0.24f * k)) * -1 - 0.0f);  // flat bottom
  // The circle cut from the body is 0.03k larger than the head, which leaves a clear gap between
  // head and shoulders.
  return opUnion(head, opSubtract(body, sdCircle(u, v, cx, cy - 0.13f * k, 0.14f * k)));
}

// The outline is static, so it is built once and not for each pixel. Subtracting 0.015 from the
// distance grows the shape slightly and rounds its outer corners.
float speaker(float u, float v) {
  static const std::vector<Vec2> cone = {{0.2f, 0.4f}, {0.34f, 0.4f}, {0.52f, 0.24f}, {0.52f, 0.76f}, {0.34f, 0.6f}, {0.2f, 0.6f}};
  return sdPolygon(u, v, cone) - 0.015f;
}

float musicNote(float u, float v) {
  // The point is moved and turned into each head's own frame, so the tilted ovals can be measured
  // as upright ellipses at the origin.
  Vec2 a = rotate({u - 0.34f, v - 0.72f}, -0.35f), b = rotate({u - 0.7f, v - 0.64f}, -0.35f);
  float heads = opUnion(sdEllipse(a.x, a.y, 0, 0, 0.1f, 0.075f), sdEllipse(b.x, b.y, 0, 0, 0.1f, 0.075f));
  float stems = opUnion(seg(u, v, 0.42f, 0.7f, 0.42f, 0.26f, 0.025f), seg(u, v, 0.78f, 0.62f, 0.78f, 0.18f, 0.025f));
  // The beam ends share their x with the stems and lie close to the stem tops, so the strokes
  // merge without a notch.
  float beam = seg(u, v, 0.42f, 0.28f, 0.78f, 0.2f, 0.045f);
  return opUnion(heads, opUnion(stems, beam));
}

float slash(float u, float v) { return seg(u, v, 0.2f, 0.2f, 0.82f, 0.82f, 0.04f); }

// Cut a gap around the slash so it reads on top of the glyph.
float withSlash(float base, float u, float v) {
  // The gap is cut before the slash is added; the reverse order would erase the slash. Both use
  // the same end points, and the half widths 0.085 and 0.04 leave 0.045 clear on either side,
  // nearly 6 pixels at size 128.
  return opUnion(opSubtract(base, seg(u, v, 0.2f, 0.2f, 0.82f, 0.82f, 0.085f)), slash(u, v));
}

// The radius is made to depend on the angle: eight cosine waves around the circle become eight
// teeth, and a round hole is cut in the middle.
float gear(float u, float v) {
  float th = std::atan2(v - 0.5f, u - 0.5f), r = std::hypot(u - 0.5f, v - 0.5f);
  // Multiplying by 2.5 and clamping flattens the waves into square-looking teeth, with the radius
  // moving between 0.23 and 0.35.
  float teeth = std::clamp(std::cos(8 * th) * 2.5f, -1.0f, 1.0f);
  float outer = r - (0.29f + 0.06f * teeth);
  // A radius that varies with the angle is no true distance: it changes too quickly across the
  // tooth flanks. The factor 0.8 tones that down for the edge drawing.
  return opSubtract(outer * 0.8f, sdCircle(u, v, 0.5f, 0.5f, 0.11f));
}

float refreshArrow(float u, float v) {
  float arc = sdArc(u, v, 0.5f, 0.5f, 0.24f, -1.2f, 3.6f, 0.045f);
  // The arrow head is placed relative to the arc's start point. The angle -1.2 and radius 0.24
  // repeat the arc's values, so change them together.
  Vec2 e{0.5f + 0.24f * std::cos(-1.2f), 0.5f + 0.24f * std::sin(-1.2f)};
  std::vector<Vec2> head = {{e.x + 0.14f, e.y + 0.02f}, {e.x - 0.06f, e.y - 0.11f}, {e.x - 0.03f, e.y + 0.12f}};
  return opUnion(arc, sdPolygon(u, v, head));
}

// The table of white glyphs, built on the first call and kept for the whole run, so the returned
// reference stays valid. The names become part of the picture names in registerIcons, so an entry
// added here is registered with no further step.
const std::vector<std::pair<const char*, std::function<float(float, float)>>>& glyphs() {
  static const std::vector<std::pair<const char*, std::function<float(float, float)>>> list = {
      {"settings", gear},
      {"music_on", musicNote},
      {"music_off", [](float u, float v) { return withSlash(musicNote(u, v), u, v); }},
      {"sound_on",
       [](float u, float v) {
         // Angle zero points right, so both arcs open away from the cone. They share a centre,
         // which keeps the waves parallel.
         float waves = opUnion(sdArc(u, v, 0.5f, 0.5f, 0.14f, -0.8f, 0.8f, 0.03f), sdArc(u, v, 0.5f, 0.5f, 0.26f, -0.85f, 0.85f, 0.03f));
         return opUnion(speaker(u, v), waves);
       }},
      {"sound_off",
       [](float u, float v) {
         float x = opUnion(seg(u, v, 0.62f, 0.38f, 0.84f, 0.62f, 0.035f), seg(u, v, 0.84f, 0.38f, 0.62f, 0.62f, 0.035f));
         return opUnion(speaker(u, v), x);
       }},
      {"back",
       [](float u, float v) {
         // The shaft and both barbs start at the same point (0.26, 0.5), which makes the tip of
         // the arrow.
         return opUnion(seg(u, v, 0.26f, 0.5f, 0.76f, 0.5f, 0.05f),
                        opUnion(seg(u, v, 0.26f, 0.5f, 0.48f, 0.28f, 0.05f), seg(u, v, 0.26f, 0.5f, 0.48f, 0.72f, 0.05f)));
       }},
      {"close",
       [](float u, float v) {
         return opUnion(seg(u, v, 0.28f, 0.28f, 0.72f, 0.72f, 0.055f), seg(u, v, 0.72f, 0.28f, 0.28f, 0.72f, 0.055f));
       }},
      {"friends",
       [](float u, float v) {
         float back = bust(u, v, 0.62f, 0.46f, 0.85f);
         float front = bust(u, v, 0.4f, 0.54f, 1.0f);
         // Subtracting 0.035 from the front figure's distance gives a slightly larger copy.
         // Cutting that from the back figure leaves a rim between two shapes that are both white.
         return opUnion(opSubtract(back, front - 0.035f), front);
       }},
      {"profile", [](float u, float v) { return bust(u, v, 0.5f, 0.5f, 1.25f); }},
      {"add_friend",
       [](float u, float v) {
         float plus = opUnion(seg(u, v, 0.74f, 0.24f, 0.74f, 0.46f, 0.035f), seg(u, v, 0.63f, 0.35f, 0.85f, 0.35f, 0.035f));
         return opUnion(bust(u, v, 0.42f, 0.54f, 1.05f), plus);
       }},
      {"shop",
       [](float u, float v) {
         float bag = sdRoundRect(u, v, 0.5f, 0.6f, 0.26f, 0.2f, 0.05f);
         // From pi to 2 pi is the upper half of the circle, since y grows downwards. Its centre
         // lies on the bag's top edge, 0.6 - 0.2 = 0.4, so the handle's ends meet the bag.
         float handle = sdArc(u, v, 0.5f, 0.4f, 0.12f, kPi, 2 * kPi, 0.03f);
         return opUnion(opSubtract(bag, sdCircle(u, v, 0.5f, 0.52f, 0.04f)), handle);
       }},
      {"leaderboard",
       [](float u, float v) {
         // The bars stand on one base line: centre plus half height is 0.78 for all three, as in
         // 0.64 + 0.14. Change both numbers together when altering a bar's height.
         float a = sdRoundRect(u, v, 0.3f, 0.64f, 0.1f, 0.14f, 0.02f);
         float b = sdRoundRect(u, v, 0.5f, 0.55f, 0.1f, 0.23f, 0.02f);
         float c = sdRoundRect(u, v, 0.7f, 0.69f, 0.1f, 0.09f, 0.02f);
         return opUnion(opUnion(a, b), c) ;
       }},
      {"share",
       [](float u, float v) {
         float dots = opUnion(sdCircle(u, v, 0.3f, 0.5f, 0.09f),
                              opUnion(sdCircle(u, v, 0.7f, 0.28f, 0.09f), sdCircle(u, v, 0.7f, 0.72f, 0.09f)));
         // The lines run to the dot centres, so their ends disappear inside the dots.
         float lines = opUnion(seg(u, v, 0.3f, 0.5f, 0.7f, 0.28f, 0.03f), seg(u, v, 0.3f, 0.5f, 0.7f, 0.72f, 0.03f));
         return opUnion(dots, lines);
       }},
      {"lock",
       [](float u, float v) {
         float body = sdRoundRect(u, v, 0.5f, 0.62f, 0.24f, 0.18f, 0.05f);
         float shackle = sdArc(u, v, 0.5f, 0.42f, 0.14f, kPi, 2 * kPi, 0.04f);
         // Straight legs continue the half circle from its ends at y 0.42 down to 0.5, which is
         // below the top of the body at 0.44, so no gap shows.
         shackle = opUnion(shackle, opUnion(seg(u, v, 0.36f, 0.42f, 0.36f, 0.5f, 0.04f), seg(u, v, 0.64f, 0.42f, 0.64f, 0.5f, 0.04f)));
         float hole = opUnion(sdCircle(u, v, 0.5f, 0.6f, 0.045f), seg(u, v, 0.5f, 0.6f, 0.5f, 0.7f, 0.02f));
         // The keyhole is cut from the body before the shackle is added, so it cannot bite into
         // the shackle.
         return opUnion(opSubtract(body, hole), shackle);
       }},
      {"check",
       [](float u, float v) {
         return opUnion(seg(u, v, 0.24f, 0.52f, 0.42f, 0.7f, 0.06f), seg(u, v, 0.42f, 0.7f, 0.78f, 0.3f, 0.06f));
       }},
      {"play",
       [](float u, float v) {
         static const std::vector<Vec2> tri = {{0.36f, 0.26f}, {0.76f, 0.5f}, {0.36f, 0.74f}};
         // Growing the triangle by 0.03 rounds its corners and also makes it that much larger than
         // the listed points.
         return sdPolygon(u, v, tri) - 0.03f;
       }},
      {"plus",
       [](float u, float v) {
         return opUnion(seg(u, v, 0.5f, 0.24f, 0.5f, 0.76f, 0.06f), seg(u, v, 0.24f, 0.5f, 0.76f, 0.5f, 0.06f));
       }},
      {"arrow_left",
       [](float u, float v) {
         return opUnion(seg(u, v, 0.36f, 0.5f, 0.62f, 0.24f, 0.065f), seg(u, v, 0.36f, 0.5f, 0.62f, 0.76f, 0.065f));
       }},
      {"arrow_right",
       [](float u, float v) {
         // The mirror image of arrow_left: each x is one minus the other's, as 0.36 becomes 0.64.
         // Keep the pair in step.
         return opUnion(seg(u, v, 0.64f, 0.5f, 0.38f, 0.24f, 0.065f), seg(u, v, 0.64f, 0.5f, 0.38f, 0.76f, 0.065f));
       }},
      {"search",
       [](float u, float v) {
         return opUnion(sdRing(u, v, 0.44f, 0.44f, 0.18f, 0.045f), seg(u, v, 0.58f, 0.58f, 0.78f, 0.78f, 0.06f));
       }},
      {"mail",
       [](float u, float v) {
         // Taking the absolute distance and subtracting 0.03 turns the filled rectangle into an
         // outline reaching 0.03 to each side of its edge.
         float env = std::fabs(sdRoundRect(u, v, 0.5f, 0.5f, 0.3f, 0.21f, 0.04f)) - 0.03f;
         float flap = opUnion(seg(u, v, 0.22f, 0.32f, 0.5f, 0.54f, 0.03f), seg(u, v, 0.78f, 0.32f, 0.5f, 0.54f, 0.03f));
         return opUnion(env, flap);
       }},
      {"info",
       [](float u, float v) {
         float ring = sdRing(u, v, 0.5f, 0.5f, 0.3f, 0.035f);
         float i = opUnion(sdCircle(u, v, 0.5f, 0.36f, 0.045f), seg(u, v, 0.5f, 0.48f, 0.5f, 0.66f, 0.04f));
         return opUnion(ring, i);
       }},
      {"online",
       [](float u, float v) {
         float ring = sdRing(u, v, 0.5f, 0.5f, 0.3f, 0.03f);
         float meridian = std::fabs(sdEllipse(u, v, 0.5f, 0.5f, 0.13f, 0.3f)) - 0.028f;
         // A condition on v alone describes a stripe across the whole icon, so it is intersected
         // with the disc to stay inside the globe. The two lines of latitude below are clipped the
         // same way, with a slightly smaller disc.
         float eq = opIntersect(std::fabs(v - 0.5f) - 0.028f, sdCircle(u, v, 0.5f, 0.5f, 0.3f));
         float lat = opIntersect(opUnion(std::fabs(v - 0.37f) - 0.022f, std::fabs(v - 0.63f) - 0.022f),
                                 sdCircle(u, v, 0.5f, 0.5f, 0.28f));
         return opUnion(opUnion(ring, meridian), opUnion(eq, lat));
       }},
      {"computer",
       [](float u, float v) {
         float head = sdRoundRect(u, v, 0.5f, 0.56f, 0.26f, 0.2f, 0.07f);
         float eyes = opUnion(sdCircle(u, v, 0.41f, 0.54f, 0.05f), sdCircle(u, v, 0.59f, 0.54f, 0.05f));
         float mouth = seg(u, v, 0.42f, 0.66f, 0.58f, 0.66f, 0.02f);
         float antenna = opUnion(seg(u, v, 0.5f, 0.36f, 0.5f, 0.24f, 0.025f), sdCircle(u, v, 0.5f, 0.22f, 0.045f));
         // Eyes and mouth are holes in the head, so whatever lies behind the icon shows through
         // them.
         return opUnion(opSubtract(head, opUnion(eyes, mouth)), antenna);
       }},
      {"two_players",
       [](float u, float v) {
         // Two marbles, one hollow: the two colours of a match on one device.
         return opUnion(sdCircle(u, v, 0.36f, 0.5f, 0.15f), sdRing(u, v, 0.66f, 0.5f, 0.13f, 0.035f));
       }},
      {"refresh", refreshArrow},
      // The same arrow mirrored: turning back (undo the placement or the turn).
      {"undo", [](float u, float v) { return refreshArrow(1 - u, v); }},
  };
  return list;
}

Rgba gold() { return rgb(0xf7c948); }

Image coinIcon(int size) {
  Image img(size, size);
  float s = size, c = s / 2, r = s * 0.4f;
  // This white disc is never drawn itself; its alpha alone is used to make the shadow.
  Image shape(size, size);
  fillShape(shape, fullBox(shape), [&](float x, float y) { return sdCircle(x, y, c, c, r); }, solid(Rgba{1, 1, 1, 1}));
  drawShadowOf(img, shape, 0, static_cast<int>(s * 0.03f), static_cast<int>(s * 0.02f), Rgba{0.1f, 0.05f, 0, 0.45f});
  // The coin is painted from back to front: a bright rim disc, a sunken face, the star, a dark
  // edge and the shine. The order of these calls matters.
  fillShape(img, fullBox(img), [&](float x, float y) { return sdCircle(x, y, c, c, r); },
            linear({0, c - r}, {0, c + r}, Gradient{{{0, rgb(0xffe27a)}, {0.5f, rgb(0xf5b82e)}, {1, rgb(0xb9780f)}}}));
  // The gradient runs the opposite way to the rim's, dark at the top and light at the bottom,
  // which makes the face look pressed in.
  fillShape(img, fullBox(img), [&](float x, float y) { return sdCircle(x, y, c, c, r * 0.78f); },
            linear({0, c - r}, {0, c + r}, Gradient{{{0, rgb(0xd99a1c)}, {1, rgb(0xffd55c)}}}));
  // A five-pointed star reaches its full radius upwards but about 0.81 of it downwards, so it is
  // lowered a little to look centred.
  auto star = starPoints(c, c + r * 0.04f, 5, r * 0.5f, r * 0.22f);
  fillShape(img, fullBox(img), [&](float x, float y) { return sdPolygon(x, y, star); },
            linear({0, c - r * 0.5f}, {0, c + r * 0.5f}, Gradient{{{0, rgb(0xfff4c2)}, {1, rgb(0xf2b630)}}}));
  // A thin dark line, measured in pixels, that hugs the inside of the rim.
  fillShape(img, fullBox(img), [&](float x, float y) { return sdRing(x, y, c, c, r - 0.8f, 0.9f); }, solid(rgb(0x8a5a08, 0.8f)));
  // Shine.
  fillShape(img, fullBox(img), [&](float x, float y) {
    // The highlight is clipped to a disc 2 pixels smaller than the coin, so it stays off the dark
    // edge.
    return opIntersect(sdCircle(x, y, c, c, r - 2), sdEllipse(x, y, c - r * 0.35f, c - r * 0.45f, r * 0.35f, r * 0.18f));
  }, solid(Rgba{1, 1, 1, 0.45f}));
  return img;
}

Image starIcon(int size, bool filled) {
  Image img(size, size);
  float s = size, c = s / 2;
  auto star = starPoints(c, c + s * 0.03f, 5, s * 0.42f, s * 0.19f);
  // The star is grown by 2% of the size, about 2.6 pixels at 128, to round its sharp tips. Later
  // layers reuse this distance, so fill, bevel and outline follow the same rounded edge.
  auto sd = [&](float x, float y) { return sdPolygon(x, y, star) - s * 0.02f; };
  Image shape(size, size);
  fillShape(shape, fullBox(shape), sd, solid(Rgba{1, 1, 1, 1}));
  drawShadowOf(img, shape, 0, static_cast<int>(s * 0.03f), static_cast<int>(s * 0.02f), Rgba{0.1f, 0.05f, 0.1f, 0.45f});
  if (filled) {
    fillShape(img, fullBox(img), sd, linear({0, s * 0.1f}, {0, s * 0.9f}, Gradient{{{0, rgb(0xffe98a)}, {1, rgb(0xf08c00)}}}));
    // Bevel: lighter left half.
    fillShape(img, fullBox(img), [&](float x, float y) { return opIntersect(sd(x, y) + s * 0.05f, x - c); },
              solid(Rgba{1, 1, 1, 0.22f}));
    // The outline covers distances from -2.2 to 0.2 pixels, so it lies almost wholly inside the
    // star.
    fillShape(img, fullBox(img), [&](float x, float y) { return std::fabs(sd(x, y) + 1) - 1.2f; }, solid(rgb(0xa35a00, 0.7f)));
  } else {
    fillShape(img, fullBox(img), sd, solid(rgb(0x5b5470, 0.85f)));
    // Here the band runs from -4 to 0 pixels: a broader border entirely inside the edge, which
    // leaves the outer size equal to the filled star.
    fillShape(img, fullBox(img), [&](float x, float y) { return std::fabs(sd(x, y) + 2) - 2; }, solid(rgb(0x8d86a3)));
  }
  return img;
}

Image trophyIcon(int size) {
  Image img(size, size);
  float s = size;
  // The cup is described in unit coordinates and the joined distance is scaled to pixels at the
  // end, as fillShape needs. Using one combined shape gives a single shadow and a gradient that
  // runs unbroken over its parts.
  auto cup = [&](float x, float y) {
    float u = x / s, v = y / s;
    // Bowl: the lower half of a circle under a rim.
    float bowl = opIntersect(sdCircle(u, v, 0.5f, 0.22f, 0.27f), 0.22f - v);
    bowl = opUnion(bowl, sdRoundRect(u, v, 0.5f, 0.2f, 0.28f, 0.045f, 0.02f));
    float handles = opUnion(sdRing(u, v, 0.24f, 0.32f, 0.085f, 0.025f), sdRing(u, v, 0.76f, 0.32f, 0.085f, 0.025f));
    // The rings are trimmed with a circle of radius 0.25, less than the bowl's 0.27, so the
    // handles still overlap the bowl and no seam shows.
    handles = opSubtract(handles, sdCircle(u, v, 0.5f, 0.22f, 0.25f));
    handles = opIntersect(handles, 0.2f - v);
    float stem = sdRoundRect(u, v, 0.5f, 0.56f, 0.045f, 0.1f, 0.02f);
    float plinth = sdRoundRect(u, v, 0.5f, 0.67f, 0.12f, 0.03f, 0.02f);
    float base = sdRoundRect(u, v, 0.5f, 0.77f, 0.2f, 0.06f, 0.03f);
    return opUnion(opUnion(bowl, handles), opUnion(stem, opUnion(base, plinth))) * s;
  };
  Image shape(size, size);
  fillShape(shape, fullBox(shape), cup, solid(Rgba{1, 1, 1, 1}));
  drawShadowOf(img, shape, 0, static_cast<int>(s * 0.03f), static_cast<int>(s * 0.02f), Rgba{0.1f, 0.05f, 0, 0.45f});
  // The gradient runs from left to right, light to dark, so the metal looks round.
  fillShape(img, fullBox(img), cup, linear({s * 0.2f, 0}, {s * 0.8f, 0}, Gradient{{{0, rgb(0xffe98a)}, {0.45f, rgb(0xf5b82e)}, {1, rgb(0xb06f0c)}}}));
  auto star = starPoints(s * 0.5f, s * 0.31f, 5, s * 0.09f, s * 0.04f);
  fillShape(img, fullBox(img), [&](float x, float y) { return sdPolygon(x, y, star); }, solid(rgb(0xfff6cf)));
  return img;
}

// Draws the chest in either state from the same body. The boolean selects the lid and adds glow
// and coins when open; painting goes from the back forwards, so moving a fill changes what covers
// what.
Image chestIcon(int size, bool open) {
  Image img(size, size);
  float s = size;
  Rgba wood = rgb(0x9a5b2c), woodDark = rgb(0x5e3214), band = gold();
  auto body = [&](float x, float y) { return sdRoundRect(x, y, s * 0.5f, s * 0.64f, s * 0.36f, s * 0.18f, s * 0.04f); };
  auto lidClosed = [&](float x, float y) {
    // The lid is cut flat at 0.46 of the size, exactly the top of the body (0.64 - 0.18), so the
    // two meet without a gap.
    return opIntersect(sdRoundRect(x, y, s * 0.5f, s * 0.42f, s * 0.36f, s * 0.16f, s * 0.12f), y - s * 0.46f);
  };
  // Open: the lid stands behind the box, seen from its inside.
  auto lidOpen = [&](float x, float y) { return sdRoundRect(x, y, s * 0.5f, s * 0.26f, s * 0.34f, s * 0.12f, s * 0.05f); };
  Image shape(size, size);
  // The shadow outline joins the body with the lid in use, so the shadow fits the state being
  // drawn.
  fillShape(shape, fullBox(shape), [&](float x, float y) {
    return opUnion(body(x, y), open ? lidOpen(x, y) : lidClosed(x, y));
  }, solid(Rgba{1, 1, 1, 1}));
  Image glow;
  if (open) {
    glow = Image(size, size);
    // The glow fades to zero alpha at the radius of its circle, so no edge is visible. It is
    // composited before the shadow and the chest, and therefore stays behind both.
    fillShape(glow, fullBox(glow), [&](float x, float y) { return sdCircle(x, y, s * 0.5f, s * 0.42f, s * 0.42f); },
              radial({s * 0.5f, s * 0.42f}, s * 0.42f, Gradient{{{0, rgb(0xfff3b0, 0.9f)}, {1, rgb(0xffd34d, 0)}}}));
    img.composite(glow, 0, 0);
  }
  drawShadowOf(img, shape, 0, static_cast<int>(s * 0.03f), static_cast<int>(s * 0.02f), Rgba{0.1f, 0.04f, 0, 0.5f});
  if (open) {
    fillShape(img, fullBox(img), lidOpen, linear({0, s * 0.14f}, {0, s * 0.38f}, Gradient{{{0, woodDark}, {1, shade(woodDark, -0.3f)}}}));
    fillShape(img, fullBox(img), [&](float x, float y) { return std::fabs(lidOpen(x, y) + 2) - 2.5f; }, solid(band));
    // Coins heaped inside.
    for (int i = 0; i < 5; ++i) {
      // Five coins overlap from left to right at x 0.28 to 0.72, with the odd ones raised by 0.03.
      // Their lower parts reach below 0.46 and are hidden when the body is painted over them.
      float cx = s * (0.28f + i * 0.11f), cy = s * (0.47f - 0.03f * (i % 2));
      fillShape(img, fullBox(img), [&](float x, float y) { return sdEllipse(x, y, cx, cy, s * 0.075f, s * 0.05f); },
                linear({0, cy - s * 0.05f}, {0, cy + s * 0.05f}, Gradient{{{0, rgb(0xffe98a)}, {1, rgb(0xd9961a)}}}));
    }
  }
  fillShape(img, fullBox(img), body, linear({0, s * 0.46f}, {0, s * 0.82f}, Gradient{{{0, wood}, {1, woodDark}}}));
  if (!open)
    fillShape(img, fullBox(img), lidClosed, linear({0, s * 0.26f}, {0, s * 0.46f}, Gradient{{{0, shade(wood, 0.2f)}, {1, wood}}}));
  if (!open)
    fillShape(img, fullBox(img), [&](float x, float y) {
      // A dark seam 2.4 pixels high where lid and body meet. It is clipped to the body grown by
      // one pixel so that it does not run past the sides.
      return opIntersect(std::fabs(y - s * 0.46f) - 1.2f, body(x, y) - 1);
    }, solid(shade(woodDark, -0.4f)));
  // Metal bands and the lock plate.
  for (float bx : {0.26f, 0.74f}) {
    fillShape(img, fullBox(img), [&](float x, float y) {
      // When open, the bands cover just the body, 0.46 to 0.82. When closed they are longer and
      // start at 0.28, so they run over the lid as well.
      float band1 = sdRoundRect(x, y, s * bx, s * (open ? 0.64f : 0.55f), s * 0.035f, s * (open ? 0.18f : 0.27f), 2);
      // The huge constant means far outside, so for an open chest the union comes down to the body
      // alone.
      return opIntersect(band1, opUnion(body(x, y), open ? 1e9f : lidClosed(x, y)));
    }, solid(band));
  }
  // The plate follows the bands so it lies on top of them. On the closed chest it sits across the
  // seam; on the open one it moves down slightly.
  fillShape(img, fullBox(img), [&](float x, float y) { return sdRoundRect(x, y, s * 0.5f, s * (open ? 0.5f : 0.47f), s * 0.07f, s * 0.06f, 3); },
            solid(shade(band, 0.15f)));
  fillShape(img, fullBox(img), [&](float x, float y) { return sdCircle(x, y, s * 0.5f, s * (open ? 0.5f : 0.47f), s * 0.02f); },
            solid(woodDark));
  return img;
}

Image giftIcon(int size) {
  Image img(size, size);
  float s = size;
  auto box = [&](float x, float y) { return sdRoundRect(x, y, s * 0.5f, s * 0.62f, s * 0.3f, s * 0.2f, s * 0.03f); };
  auto lid = [&](float x, float y) { return sdRoundRect(x, y, s * 0.5f, s * 0.38f, s * 0.34f, s * 0.07f, s * 0.03f); };
  auto bow = [&](float x, float y) {
    // The loops lie at equal distances from the middle and are turned by opposite angles, which
    // keeps the bow symmetrical.
    Vec2 a = rotate({x - s * 0.38f, y - s * 0.25f}, -0.5f), b = rotate({x - s * 0.62f, y - s * 0.25f}, 0.5f);
    return opUnion(sdEllipse(a.x, a.y, 0, 0, s * 0.13f, s * 0.07f), sdEllipse(b.x, b.y, 0, 0, s * 0.13f, s * 0.07f));
  };
  Image shape(size, size);
  // Box, lid and bow are joined before the shadow is made; separate shadows would darken where
  // they overlap.
  fillShape(shape, fullBox(shape), [&](float x, float y) { return opUnion(opUnion(box(x, y), lid(x, y)), bow(x, y)); },
            solid(Rgba{1, 1, 1, 1}));
  drawShadowOf(img, shape, 0, static_cast<int>(s * 0.03f), static_cast<int>(s * 0.02f), Rgba{0.1f, 0, 0.05f, 0.45f});
  fillShape(img, fullBox(img), box, linear({0, s * 0.42f}, {0, s * 0.82f}, Gradient{{{0, rgb(0xe84a6f)}, {1, rgb(0xa61e45)}}}));
  fillShape(img, fullBox(img), lid, linear({0, s * 0.31f}, {0, s * 0.45f}, Gradient{{{0, rgb(0xff7a96)}, {1, rgb(0xd13a60)}}}));
  fillShape(img, fullBox(img), [&](float x, float y) {
    // A vertical strip around the middle, 0.1 of the size wide, clipped to the box and lid so the
    // ribbon ends at their edges.
    return opIntersect(std::fabs(x - s * 0.5f) - s * 0.05f, opUnion(box(x, y), lid(x, y)));
  }, solid(gold()));
  fillShape(img, fullBox(img), bow, solid(shade(gold(), 0.1f)));
  // The knot is drawn last to hide the place where the loops and the ribbon meet.
  fillShape(img, fullBox(img), [&](float x, float y) { return sdCircle(x, y, s * 0.5f, s * 0.28f, s * 0.05f); }, solid(shade(gold(), -0.15f)));
  return img;
}

}  // namespace

// Registers the white glyphs from the table and then the coloured objects one by one. Drawing is
// left to the stored functions, so this call creates no images.
void registerIcons(Registry& reg) {
  for (const auto& [name, sdf] : glyphs()) {
    // The function is copied to an ordinary variable because structured bindings cannot be
    // captured by a lambda before C++20. Capturing that copy by value also frees the generator
    // from the loop's references.
    auto fn = sdf;
    reg.picture(std::string("Icons/") + name, kIcon, kIcon, std::string("white glyph with shadow: ") + name,
                [fn] { return glyph(kIcon, fn); });
  }
  reg.picture("Icons/coin", kIcon, kIcon, "gold coin (coin counters, prices, rewards)", [] { return coinIcon(kIcon); });
  reg.picture("Icons/star", kIcon, kIcon, "gold star (rating, rarity, rewards)", [] { return starIcon(kIcon, true); });
  reg.picture("Icons/star_empty", kIcon, kIcon, "empty star", [] { return starIcon(kIcon, false); });
  reg.picture("Icons/trophy", kIcon, kIcon, "gold trophy (wins, leaderboard)", [] { return trophyIcon(kIcon); });
  reg.picture("Icons/chest_closed", kIcon, kIcon, "daily-reward chest, closed", [] { return chestIcon(kIcon, false); });
  reg.picture("Icons/chest_open", kIcon, kIcon, "daily-reward chest, open with coins", [] { return chestIcon(kIcon, true); });
  reg.picture("Icons/gift", kIcon, kIcon, "gift box (daily button, referral)", [] { return giftIcon(kIcon); });
}

}  // namespace assetgen
