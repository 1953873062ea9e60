#pragma once
// A scrolling list: this object is the clipping viewport, `content` (a child) holds the rows.
// Drag or the wheel moves the content within its bounds; with `autoLayout` the active rows are
// stacked in order (top to bottom, or start to end) with `spacing`, and the content grows to
// hold them. Rows keep their own height (vertical) or width (horizontal).
#include "platform/ui/Graphic.h"

namespace platform {

class ScrollList : public Graphic {
 public:
  ScrollList() { color = Color::Clear(); }
  GameObject* content = nullptr;
  bool vertical = true;       // false: horizontal
  bool autoLayout = true;
  float spacing = 8;
  float padding = 8;
  float deceleration = 0.135f;  // velocity kept per second after a fling

  // The content child is made when the component is added.
  GameObject* CreateContent();
  void OnAttach() override { CreateContent(); }
  // 0 = at the start (top or left), 1 = at the end.
  float normalizedPosition() const;
  void SetNormalizedPosition(float t);
  float scrollRange() const;
  void Layout();

  void Awake() override;
  void LateUpdate() override;
  void Draw(DrawContext& ctx) override;
  bool OnBeginDrag(PointerEvent&) override;
  void OnDrag(PointerEvent&) override;
  void OnEndDrag(PointerEvent&) override;
  bool OnScroll(PointerEvent&) override;
  void RemapReferences(const CloneMap& map) override { content = map.Map(content); }

 private:
  void Clamp();
  float offset_ = 0;    // how far the content has moved towards its end
  float velocity_ = 0;  // pixels per second, after a fling
  bool dragging_ = false;
  Micros lastDragTime_ = 0;
};

}  // namespace platform
