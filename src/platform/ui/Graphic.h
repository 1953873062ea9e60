#pragma once
// Base of everything drawn: a colour (tint for pictures) and whether touches can land on it.
#include "platform/core/GameObject.h"
#include "platform/render/Renderer.h"

namespace platform {

class Graphic : public Component {
 public:
  Color color = Color::White();
  bool raycastTarget = true;
  // Multiplied into `color` by a Button's pressed or disabled look.
  Color stateTint = Color::White();

  bool IsRaycastTarget() const override { return raycastTarget; }
  Color EffectiveColor(const DrawContext& ctx) const {
    Color c = color * stateTint;
    c.a *= ctx.alpha;
    return c;
  }
};

}  // namespace platform
