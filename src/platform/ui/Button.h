#pragma once
// A pressable element: a tap (press and release over it) calls every onClick handler, unless
// the button or a group above it is not interactable. Its target graphic (the Image on the
// same object by default) shows the pressed and disabled tints.
#include <functional>
#include <vector>

#include "platform/ui/Graphic.h"

namespace platform {

class Button : public Component {
 public:
  bool interactable = true;
  Graphic* targetGraphic = nullptr;  // null: the first Graphic on this object
  Color pressedTint{0.78f, 0.78f, 0.78f, 1};
  Color disabledTint{0.6f, 0.6f, 0.6f, 0.6f};
  std::vector<std::function<void()>> onClick;

  void AddListener(std::function<void()> fn) { onClick.push_back(std::move(fn)); }
  void RemoveAllListeners() { onClick.clear(); }
  // Calls the handlers as a tap would (when interactable).
  bool Click();
  bool IsInteractable() const override;
  bool pressed() const { return pressed_; }

  void Update() override;
  void OnDisable() override;
  bool OnPointerDown(PointerEvent&) override;
  void OnPointerUp(PointerEvent&) override;
  void OnPointerClick(PointerEvent&) override;
  bool DescribeText(std::string& out) const override;
  void RemapReferences(const CloneMap& map) override { targetGraphic = map.Map(targetGraphic); }

 private:
  Graphic* Target() const;
  void ApplyTint();
  bool pressed_ = false;
};

}  // namespace platform
