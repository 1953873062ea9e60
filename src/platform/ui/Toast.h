#pragma once
// A short message at the bottom of the screen over every scene ("copied to the clipboard"),
// fading in, staying a moment and fading out. A new message replaces the one showing.
#include <string>

#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"

namespace platform {

class Text;

class Toast : public Component, public Instance<Toast> {
 public:
  static void Show(const std::string& message, double seconds = 2.0);

  Text* label = nullptr;
  void Awake() override { ClaimInstance(); }
  void OnDestroy() override {
    ReleaseInstance();
  }

 private:
  Routine ShowRoutine(double seconds);
  RoutineHandle running_;
};

// Sharing on the desktop: the text goes to the clipboard and `toastMessage` says so. False (and
// no toast) when the clipboard cannot be reached.
bool ShareText(const std::string& text, const std::string& toastMessage);

}  // namespace platform
