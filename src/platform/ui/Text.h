#pragma once
// A text label: Persian and English shaped by the text renderer, drawn in `color`, aligned
// inside the element's rectangle (horizontally by `align`, vertically centred), wrapped at the
// rectangle's width when `wrap` is on.
#include <string>

#include "platform/text/TextRenderer.h"
#include "platform/ui/Graphic.h"

struct SDL_Texture;

namespace platform {

enum class VerticalAlign { Top, Middle, Bottom };

class Text : public Graphic {
 public:
  Text() { raycastTarget = false; }
  Text(const Text& o);
  ~Text() override;

  std::string text;
  int fontSize = 28;
  bool bold = false;
  TextAlign align = TextAlign::Center;
  VerticalAlign verticalAlign = VerticalAlign::Middle;
  bool wrap = false;

  void SetText(std::string t) { text = std::move(t); }
  // Size of the drawn text in logical pixels (for layout, content sizes).
  Vec2 PreferredSize();

  void Draw(DrawContext& ctx) override;
  bool DescribeText(std::string& out) const override {
    out = text;
    return true;
  }

 private:
  TextStyle Style(float width) const;
  void Refresh(SDL_Renderer* r, float width);
  SDL_Texture* texture_ = nullptr;
  SDL_Renderer* textureOwner_ = nullptr;
  int texW_ = 0, texH_ = 0;
  std::string cachedText_;
  int cachedSize_ = -1, cachedWrap_ = -1;
  bool cachedBold_ = false;
  bool rtl_ = false;
  uint32_t cachedRgba_ = 0;
  TextAlign cachedAlign_ = TextAlign::Center;
};

}  // namespace platform
