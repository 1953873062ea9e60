#pragma once
// A text label: Persian and English shaped by the text renderer, drawn in `color`, aligned
// inside the element's rectangle (horizontally by `align`, vertically centred), wrapped at the
// rectangle's width when `wrap` is on. A one-line label can instead be made to fit the width
// (less `fitPadding` on either side): shrunk down to 60% of its size, or shortened with "…".
#include <string>

#include "platform/text/TextRenderer.h"
#include "platform/ui/Graphic.h"

struct SDL_Texture;

namespace platform {

enum class VerticalAlign { Top, Middle, Bottom };
enum class TextFit { None, Shrink, Ellipsis };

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
  TextFit fit = TextFit::None;
  float fitPadding = 0;
  // The paragraph's direction; Auto takes it from the first strong character. A label of a
  // right-to-left layout whose text may start with Latin letters or digits sets RightToLeft, so
  // its Start stays on the layout's side.
  TextDirection direction = TextDirection::Auto;

  void SetText(std::string t) { text = std::move(t); }
  // What is drawn: the text, or with TextFit::Ellipsis the longest start of it that fits with "…".
  const std::string& shownText() const { return shown_; }
  // The size the text is drawn at (below fontSize when TextFit::Shrink had to shrink it).
  int shownFontSize() const { return shownSize_; }
  // Size of the drawn text in logical pixels (for layout, content sizes).
  Vec2 PreferredSize();

  void Draw(DrawContext& ctx) override;
  bool DescribeText(std::string& out) const override {
    out = text;
    return true;
  }

 private:
  TextStyle Style(float width, int pixelSize) const;
  void Fit(float width);
  void Refresh(SDL_Renderer* r, float width);
  SDL_Texture* texture_ = nullptr;
  SDL_Renderer* textureOwner_ = nullptr;
  uint64_t textureId_ = 0;  // names the texture's pixels for the renderer
  int texW_ = 0, texH_ = 0;
  std::string cachedText_;
  int cachedSize_ = -1, cachedWrap_ = -1, cachedFitWidth_ = -1;
  TextFit cachedFit_ = TextFit::None;
  std::string shown_;
  int shownSize_ = 0;
  bool cachedBold_ = false;
  bool rtl_ = false;
  uint32_t cachedRgba_ = 0;
  TextAlign cachedAlign_ = TextAlign::Center;
  TextDirection cachedDirection_ = TextDirection::Auto;
};

}  // namespace platform
