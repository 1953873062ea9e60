#pragma once
// One line of text entry: a tap focuses it (the desktop keyboard then types into it through SDL
// text input), Backspace deletes a character, Enter ends editing. The placeholder shows while
// the text is empty; a caret blinks at the end of the text while focused.
#include <functional>
#include <string>

#include "platform/ui/Graphic.h"
#include "platform/ui/Text.h"

namespace platform {

class InputField : public Component {
 public:
  std::string text;
  int characterLimit = 0;  // in characters (code points); 0 = no limit
  bool interactable = true;
  Text* textComponent = nullptr;
  Text* placeholder = nullptr;
  Color caretColor = Color::White();
  std::function<void(const std::string&)> onValueChanged;
  std::function<void(const std::string&)> onEndEdit;

  void SetText(std::string t);
  bool isFocused() const;
  void Focus();
  void Unfocus();
  bool IsInteractable() const override;

  void Update() override;
  void Draw(DrawContext& ctx) override;
  void OnDisable() override;
  bool OnPointerDown(PointerEvent&) override;
  void OnPointerClick(PointerEvent&) override;
  void OnTextInput(std::string_view utf8) override;
  void OnKey(int sdlKeycode) override;
  void OnFocusLost() override;
  bool DescribeText(std::string& out) const override {
    out = text;
    return true;
  }
  void RemapReferences(const CloneMap& map) override {
    textComponent = map.Map(textComponent);
    placeholder = map.Map(placeholder);
  }

  static size_t CountCharacters(std::string_view utf8);

 private:
  void Sync();
  Micros caretPhase_ = 0;
  bool ending_ = false;
};

}  // namespace platform
