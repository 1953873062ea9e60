/*
 * Turns drags, wheel steps and flings into one number, `offset_`, and places the content child
 * from it. Input handlers change `offset_` and `velocity_`; LateUpdate then stacks the rows, lets
 * a released fling coast and clamps. Clamp writes the content's position, so a handler that moves
 * `offset_` calls it afterwards.
 */
#include "platform/ui/ScrollList.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Engine.h"
#include "platform/ui/Input.h"

namespace platform {

GameObject* ScrollList::CreateContent() {
  if (content) return content;
  content = gameObject()->CreateChild("Content");
  auto& r = content->rect;
  // Content spans the viewport across the axis and hangs from its start edge, so a growing size
  // extends it towards the end only.
  if (vertical) {
    r.anchorMin = {0, 0};
    r.anchorMax = {1, 0};
    r.pivot = {0.5f, 0};
    r.size = {0, 0};
  } else {
    r.anchorMin = {0, 0};
    r.anchorMax = {0, 1};
    r.pivot = {0, 0.5f};
    r.size = {0, 0};
  }
  r.position = {0, 0};
  return content;
}

void ScrollList::Awake() {
  gameObject()->clipsChildren = true;
  if (!content) CreateContent();
}

float ScrollList::scrollRange() const {
  if (!content) return 0;
  Rect view = gameObject()->LocalRect();
  Rect c = content->LocalRect();
  return vertical ? std::max(0.f, c.h - view.h) : std::max(0.f, c.w - view.w);
}

float ScrollList::normalizedPosition() const {
  float range = scrollRange();
  return range <= 0 ? 0 : offset_ / range;
}

// Uses the content size of the last Layout, so rows added since then do not count yet. With a
// range of 400, t = 0.25 gives offset 100.
void ScrollList::SetNormalizedPosition(float t) {
  offset_ = Clamp01(t) * scrollRange();
  velocity_ = 0;
  Clamp();
}

void ScrollList::Clamp() {
  offset_ = std::clamp(offset_, 0.f, scrollRange());
  if (!content) return;
  if (vertical) content->rect.position = {0, -offset_};
  else content->rect.position = {-offset_, 0};
}

void ScrollList::Layout() {
  if (!content) return;
  float at = padding;
  for (auto& ch : content->children()) {
    if (!ch->activeSelf() || ch->isDestroyed()) continue;
    auto& r = ch->rect;
    if (vertical) {
      // Measured in a 1 by 1 parent with the anchor span taken off, so the content's own size does
      // not feed back into the row's.
      float h = r.RectIn({1, 1}).h - (r.anchorMax.y - r.anchorMin.y);
      r.anchorMin = {r.anchorMin.x, 0};
      r.anchorMax = {r.anchorMax.x, 0};
      r.pivot = {r.pivot.x, 0};
      r.position.y = at;
      at += h + spacing;
    } else {
      float w = r.RectIn({1, 1}).w - (r.anchorMax.x - r.anchorMin.x);
      r.anchorMin = {0, r.anchorMin.y};
      r.anchorMax = {0, r.anchorMax.y};
      r.pivot = {0, r.pivot.y};
      r.position.x = at;
      at += w + spacing;
    }
  }
  // The last row's spacing is swapped for the end padding: two rows of 50 with the defaults give
  // 124 - 8 + 8 = 124. With no rows the minimum below applies.
  float total = at - spacing + padding;
  if (total < 2 * padding) total = 2 * padding;
  if (vertical) content->rect.size.y = total;
  else content->rect.size.x = total;
}

void ScrollList::LateUpdate() {
  if (autoLayout) Layout();
  if (!dragging_ && velocity_ != 0) {
    float dt = float(MicrosToSeconds(Engine::Get().clock().unscaledDeltaTime()));
    offset_ += velocity_ * dt;
    // Frame-rate independent decay: at 0.135, a speed of 1000 is down to 135 after one second.
    velocity_ *= std::pow(deceleration, dt);
    if (std::fabs(velocity_) < 5) velocity_ = 0;
    if (offset_ <= 0 || offset_ >= scrollRange()) velocity_ = 0;
  }
  Clamp();
}

void ScrollList::Draw(DrawContext& ctx) {
  Color c = EffectiveColor(ctx);
  if (c.a > 0) ctx.renderer->DrawQuad(nullptr, {}, ctx.toScreen, {0, 0, ctx.size.x, ctx.size.y}, c);
}

bool ScrollList::OnBeginDrag(PointerEvent& ev) {
  Vec2 d = ev.position - ev.pressPosition;
  // Only drags along the list's axis; a sideways drag is left to an enclosing list.
  if (vertical ? std::fabs(d.y) < std::fabs(d.x) : std::fabs(d.x) < std::fabs(d.y)) return false;
  dragging_ = true;
  velocity_ = 0;
  lastDragTime_ = Engine::Get().clock().realTime();
  return true;
}

void ScrollList::OnDrag(PointerEvent& ev) {
  // Screen movement in the list's own frame (it may be scaled).
  Affine inv;
  Vec2 localDelta = ev.delta;
  // Only the inverse's linear part is applied, since a movement has no origin: at scale 2, 10
  // screen pixels become 5 here.
  if (gameObject()->LocalToScreen().Invert(inv)) localDelta = {inv.a * ev.delta.x + inv.c * ev.delta.y, inv.b * ev.delta.x + inv.d * ev.delta.y};
  float step = vertical ? -localDelta.y : -localDelta.x;
  offset_ += step;
  Micros now = Engine::Get().clock().realTime();
  float dt = float(MicrosToSeconds(now - lastDragTime_));
  // Two events at the same time keep the previous speed instead of dividing by zero.
  if (dt > 0) velocity_ = step / dt;
  lastDragTime_ = now;
  Clamp();
}

// `velocity_` keeps the last drag speed, which LateUpdate now coasts on.
void ScrollList::OnEndDrag(PointerEvent&) { dragging_ = false; }

bool ScrollList::OnScroll(PointerEvent& ev) {
  // Wheel up (positive) shows earlier rows.
  offset_ -= vertical ? ev.delta.y : (ev.delta.x != 0 ? -ev.delta.x : ev.delta.y);
  velocity_ = 0;
  Clamp();
  return true;
}

}  // namespace platform
