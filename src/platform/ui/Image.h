#pragma once
// A picture (or a plain colour block without one), tinted by `color`, optionally drawn only in
// part by `fillAmount` (timer bars, radial countdowns) or stretched by its 9-slice borders.
#include <string>
#include <string_view>

#include "platform/render/Pictures.h"
#include "platform/ui/Graphic.h"

namespace platform {

enum class FillMethod { None, Horizontal, Vertical, Radial360 };

class Image : public Graphic {
 public:
  PicturePtr sprite;
  FillMethod fillMethod = FillMethod::None;
  float fillAmount = 1;
  // Horizontal: false fills from the left, true from the right. Vertical: false from the bottom,
  // true from the top. Radial: false clockwise from the top, true anticlockwise.
  bool fillReverse = false;
  bool preserveAspect = false;
  bool sliced = true;  // use the picture's borders when it has them

  // Loads "<res>/<path>.png" through the picture cache; false (and no picture) when missing.
  bool SetSprite(std::string_view resourcePath);
  void SetSprite(PicturePtr picture) { sprite = std::move(picture); }

  void Draw(DrawContext& ctx) override;
};

}  // namespace platform
