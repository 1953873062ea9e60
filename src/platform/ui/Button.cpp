/*
 * Turns pointer events into handler calls and keeps the target graphic's tint in step with the
 * button's state. Press and release move pressed_, while a click goes through Click(), which
 * checks interactability afresh. Update reapplies the tint, so a change to `interactable` or to a
 * group shows without a pointer event.
 */
#include "platform/ui/Button.h"

#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Text.h"

namespace platform {

Graphic* Button::Target() const { return targetGraphic ? targetGraphic : GetComponent<Graphic>(); }

bool Button::IsInteractable() const { return interactable && isActiveAndEnabled() && GroupsInteractable(gameObject()); }

void Button::ApplyTint() {
  // Disabled wins over pressed.
  if (Graphic* g = Target()) g->stateTint = !IsInteractable() ? disabledTint : pressed_ ? pressedTint : Color::White();
}

void Button::Update() { ApplyTint(); }

void Button::OnDisable() {
  // Without this reset, a button disabled in mid-press would come back still marked as pressed.
  pressed_ = false;
  if (Graphic* g = Target()) g->stateTint = Color::White();
}

bool Button::OnPointerDown(PointerEvent&) {
  if (!IsInteractable()) return false;
  pressed_ = true;
  ApplyTint();
  return true;
}

void Button::OnPointerUp(PointerEvent&) {
  pressed_ = false;
  ApplyTint();
}

void Button::OnPointerClick(PointerEvent&) { Click(); }

bool Button::Click() {
  if (!IsInteractable()) return false;
  // A handler may change the list (rebinding a button): call a copy.
  auto handlers = onClick;
  for (auto& h : handlers)
    if (h) h();
  return true;
}

bool Button::DescribeText(std::string& out) const {
  if (auto* t = gameObject()->GetComponentInChildren<Text>()) {
    out = t->text;
    return true;
  }
  return false;
}

}  // namespace platform
