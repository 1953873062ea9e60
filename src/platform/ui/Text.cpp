#include "platform/ui/Text.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/render/Pictures.h"

namespace platform {

Text::Text(const Text& o)
    : Graphic(o), text(o.text), fontSize(o.fontSize), bold(o.bold), align(o.align), verticalAlign(o.verticalAlign),
      wrap(o.wrap), fit(o.fit), fitPadding(o.fitPadding), direction(o.direction) {}

Text::~Text() {
  if (texture_) SDL_DestroyTexture(texture_);
}

TextStyle Text::Style(float width, int pixelSize) const {
  TextStyle s;
  s.pixelSize = pixelSize;
  s.bold = bold;
  // Drawn in its own colour: a tinted copy costs the software renderer ten times a plain one.
  s.rgba = (color * stateTint).ToRGBA();
  s.align = align;
  s.direction = direction;
  s.wrapWidth = wrap ? std::max(1, int(width)) : 0;
  return s;
}

Vec2 Text::PreferredSize() {
  if (text.empty()) return {0, 0};
  float w = gameObject() ? gameObject()->LocalRect().w : 0;
  TextLayout l = TextRenderer::Get().Layout(text, Style(w, fontSize));
  return {float(l.width), float(l.height)};
}

namespace {
// Byte offsets where each UTF-8 character of `s` starts, and the end.
std::vector<size_t> CharacterStarts(const std::string& s) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
  starts.push_back(s.size());
  return starts;
}
}  // namespace

void Text::Fit(float width) {
  shown_ = text;
  shownSize_ = fontSize;
  if (fit == TextFit::None || wrap || text.empty()) return;
  const float room = std::max(1.f, width - 2 * fitPadding);
  TextRenderer& tr = TextRenderer::Get();
  auto widthOf = [&](const std::string& t, int size) {
    TextLayout l = tr.Layout(t, Style(0, size));
    return float(l.width - 2 * l.margin);
  };
  if (widthOf(text, fontSize) <= room) return;
  if (fit == TextFit::Shrink) {
    const int smallest = std::max(1, int(std::ceil(fontSize * 0.6f)));
    while (shownSize_ > smallest && widthOf(text, shownSize_) > room) --shownSize_;
    return;
  }
  // The longest start (whole characters, trailing spaces dropped) that fits with the ellipsis.
  const std::vector<size_t> starts = CharacterStarts(text);
  size_t lo = 0, hi = starts.size() - 1;  // characters kept: lo always fits, hi does not
  auto candidate = [&](size_t n) {
    std::string t = text.substr(0, starts[n]);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t + "\xE2\x80\xA6";  // …
  };
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    if (widthOf(candidate(mid), fontSize) <= room) lo = mid;
    else hi = mid;
  }
  shown_ = candidate(lo);
}

void Text::Refresh(SDL_Renderer* r, float width) {
  int wrapW = wrap ? int(width) : 0;
  const int fitW = fit == TextFit::None ? 0 : int(width);
  if (texture_ && textureOwner_ == r && cachedText_ == text && cachedSize_ == fontSize && cachedBold_ == bold &&
      cachedWrap_ == wrapW && cachedAlign_ == align && cachedDirection_ == direction && cachedRgba_ == (color * stateTint).ToRGBA() &&
      cachedFit_ == fit && cachedFitWidth_ == fitW)
    return;
  cachedFit_ = fit;
  cachedFitWidth_ = fitW;
  Fit(width);
  if (texture_) SDL_DestroyTexture(texture_);
  texture_ = nullptr;
  texW_ = texH_ = 0;
  cachedText_ = text;
  cachedSize_ = fontSize;
  cachedBold_ = bold;
  cachedWrap_ = wrapW;
  cachedAlign_ = align;
  cachedDirection_ = direction;
  cachedRgba_ = (color * stateTint).ToRGBA();
  textureOwner_ = r;
  if (text.empty()) return;
  rtl_ = TextRenderer::Get().Layout(shown_, Style(width, shownSize_)).rtl;
  SDL_Surface* s = TextRenderer::Get().Render(shown_, Style(width, shownSize_));
  if (!s) return;
  texture_ = SDL_CreateTextureFromSurface(r, s);
  textureId_ = NextContentId();
  texW_ = s->w;
  texH_ = s->h;
  SDL_FreeSurface(s);
  if (texture_) SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_BLEND);
}

void Text::Draw(DrawContext& ctx) {
  if (EffectiveColor(ctx).a <= 0 || text.empty()) return;
  Color c(1, 1, 1, ctx.alpha);  // the colour is in the picture; only group fading is left
  Refresh(ctx.renderer->sdl(), ctx.size.x);
  if (!texture_) return;
  float w = float(texW_), h = float(texH_);
  float x = 0, y = 0;
  // Where Start and End fall depends on the paragraph's direction; the renderer already placed
  // the lines inside the picture, so only the picture itself is aligned here.
  bool right = (align == TextAlign::End) != rtl_;
  if (align == TextAlign::Center) x = (ctx.size.x - w) / 2;
  else x = right ? ctx.size.x - w : 0;
  switch (verticalAlign) {
    case VerticalAlign::Top: y = 0; break;
    case VerticalAlign::Middle: y = (ctx.size.y - h) / 2; break;
    case VerticalAlign::Bottom: y = ctx.size.y - h; break;
  }
  // Whole pixels keep glyphs crisp when nothing turns or scales them.
  if (ctx.toScreen.AxisAligned() && ctx.toScreen.a == 1 && ctx.toScreen.d == 1) {
    x = std::round(x + ctx.toScreen.tx) - ctx.toScreen.tx;
    y = std::round(y + ctx.toScreen.ty) - ctx.toScreen.ty;
  }
  ctx.renderer->DrawQuad(texture_, {0, 0, w, h}, ctx.toScreen, {x, y, w, h}, c, textureId_);
}

}  // namespace platform
