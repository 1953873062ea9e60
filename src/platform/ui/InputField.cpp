/*
 * Edits UTF-8 text at its end: typing appends and backspace removes the last code point. Both go
 * through SetText, which applies the limit, refreshes the display and reports changes. Focus is
 * held by the engine's input, not here, so isFocused asks it each time, and Draw shows the caret
 * only while it names this field.
 */
#include "platform/ui/InputField.h"

#include <SDL.h>

#include "platform/core/Engine.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Input.h"

namespace platform {

// Counts code points by skipping continuation bytes (10xxxxxx), so a four-byte sequence counts
// once.
size_t InputField::CountCharacters(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

bool InputField::IsInteractable() const { return interactable && isActiveAndEnabled() && GroupsInteractable(gameObject()); }

void InputField::SetText(std::string t) {
  if (characterLimit > 0 && CountCharacters(t) > size_t(characterLimit)) {
    // Cut at a character boundary, never inside a multi-byte sequence.
    size_t n = 0, i = 0;
    // Stops at the lead byte of the first character over the limit. With limit 2, "aéb" stops at i
    // = 3, keeping the three bytes of "aé".
    for (; i < t.size(); ++i)
      if ((static_cast<unsigned char>(t[i]) & 0xC0) != 0x80 && n++ == size_t(characterLimit)) break;
    t.resize(i);
  }
  // Compared after the cut, so typing into a full field reports no change. Sync runs before the
  // callback, which therefore sees the display already updated.
  bool changed = t != text;
  text = std::move(t);
  Sync();
  if (changed && onValueChanged) onValueChanged(text);
}

void InputField::Sync() {
  if (textComponent) textComponent->text = text;
  if (placeholder) placeholder->gameObject()->SetActive(text.empty());
}

// Current() is tested first so that, with no engine, the answer is false; OnDisable gets here
// through Unfocus.
bool InputField::isFocused() const { return Engine::Current() && Engine::Get().input().focus() == this; }

void InputField::Focus() {
  if (!IsInteractable()) return;
  Engine::Get().input().SetFocus(this);
  caretPhase_ = 0;
}

void InputField::Unfocus() {
  if (isFocused()) Engine::Get().input().SetFocus(nullptr);
}

void InputField::Update() {
  // Picks up writes to `text` that did not go through SetText.
  Sync();
  caretPhase_ += Engine::Get().clock().unscaledDeltaTime();
}

void InputField::OnDisable() { Unfocus(); }

bool InputField::OnPointerDown(PointerEvent&) { return IsInteractable(); }

void InputField::OnPointerClick(PointerEvent&) { Focus(); }

void InputField::OnTextInput(std::string_view utf8) {
  if (!IsInteractable()) return;
  std::string add;
  for (char ch : utf8)
    if (ch != '\n' && ch != '\r' && ch != '\t') add.push_back(ch);  // one line only
  SetText(text + add);
  caretPhase_ = 0;
}

void InputField::OnKey(int key) {
  if (key == SDLK_BACKSPACE && !text.empty()) {
    // Steps back over continuation bytes to the lead byte, so a multi-byte character goes as a
    // whole.
    size_t i = text.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
    SetText(text.substr(0, i));
    caretPhase_ = 0;
  } else if (key == SDLK_RETURN || key == SDLK_KP_ENTER) {
    Unfocus();
  }
}

void InputField::OnFocusLost() {
  // Keeps an onEndEdit handler that causes another focus loss from being called again inside
  // itself.
  if (ending_) return;
  ending_ = true;
  if (onEndEdit) onEndEdit(text);
  ending_ = false;
}

void InputField::Draw(DrawContext& ctx) {
  // Visible in even half-periods, so resetting caretPhase_ to 0 shows the caret right after typing
  // or focusing.
  if (!isFocused() || (caretPhase_ / 500000) % 2 == 1) return;
  // The caret sits where the text ends: on the right of left-to-right text, on the left of
  // right-to-left text, inside the text element's own rectangle.
  float h = float(textComponent ? textComponent->fontSize : 28) * 1.1f;
  float x = ctx.size.x / 2;
  if (textComponent) {
    Rect tr = textComponent->gameObject()->rect.RectIn(ctx.size);
    float w = text.empty() ? 0 : textComponent->PreferredSize().x;
    bool rtl = !text.empty() && TextRenderer::Get().Layout(text, TextStyle{}).rtl;
    // Start on left-to-right and End on right-to-left text sit at the left edge. For Start with
    // tr.w = 200 and w = 80, the caret is at tr.x + 81 left-to-right, and at tr.x + 118
    // right-to-left, where left is 120.
    float left;
    if (textComponent->align == TextAlign::Center) left = (tr.w - w) / 2;
    else left = ((textComponent->align == TextAlign::End) != rtl) ? tr.w - w : 0;
    x = tr.x + (rtl ? left - 2 : left + w + 1);
  }
  Color c = caretColor;
  c.a *= ctx.alpha;
  ctx.renderer->DrawQuad(nullptr, {}, ctx.toScreen, {x, (ctx.size.y - h) / 2, 2, h}, c);
}

}  // namespace platform
