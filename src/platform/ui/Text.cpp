#include "platform/ui/Text.h"

#include <SDL.h>

#include <cmath>

namespace platform {

Text::Text(const Text& o)
    : Graphic(o), text(o.text), fontSize(o.fontSize), bold(o.bold), align(o.align), verticalAlign(o.verticalAlign),
      wrap(o.wrap) {}

Text::~Text() {
  if (texture_) SDL_DestroyTexture(texture_);
}

TextStyle Text::Style(float width) const {
  TextStyle s;
  s.pixelSize = fontSize;
  s.bold = bold;
  // Drawn in its own colour: a tinted copy costs the software renderer ten times a plain one.
  s.rgba = (color * stateTint).ToRGBA();
  s.align = align;
  s.wrapWidth = wrap ? std::max(1, int(width)) : 0;
  return s;
}

Vec2 Text::PreferredSize() {
  if (text.empty()) return {0, 0};
  float w = gameObject() ? gameObject()->LocalRect().w : 0;
  TextLayout l = TextRenderer::Get().Layout(text, Style(w));
  return {float(l.width), float(l.height)};
}

void Text::Refresh(SDL_Renderer* r, float width) {
  int wrapW = wrap ? int(width) : 0;
  if (texture_ && textureOwner_ == r && cachedText_ == text && cachedSize_ == fontSize && cachedBold_ == bold &&
      cachedWrap_ == wrapW && cachedAlign_ == align && cachedRgba_ == (color * stateTint).ToRGBA())
    return;
  if (texture_) SDL_DestroyTexture(texture_);
  texture_ = nullptr;
  texW_ = texH_ = 0;
  cachedText_ = text;
  cachedSize_ = fontSize;
  cachedBold_ = bold;
  cachedWrap_ = wrapW;
  cachedAlign_ = align;
  cachedRgba_ = (color * stateTint).ToRGBA();
  textureOwner_ = r;
  if (text.empty()) return;
  rtl_ = TextRenderer::Get().Layout(text, Style(width)).rtl;
  SDL_Surface* s = TextRenderer::Get().Render(text, Style(width));
  if (!s) return;
  texture_ = SDL_CreateTextureFromSurface(r, s);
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
  ctx.renderer->DrawQuad(texture_, {0, 0, w, h}, ctx.toScreen, {x, y, w, h}, c);
}

}  // namespace platform
