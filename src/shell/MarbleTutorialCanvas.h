#pragma once
// The note that explains the marble list, shown once.
#include "platform/core/GameObject.h"

namespace platform {
class Animator;
class GameObject;
class InputField;
}  // namespace platform

namespace shell {

class MarbleTutorialCanvas : public platform::Component {
 public:
  static MarbleTutorialCanvas* instance;
  platform::Animator* animator = nullptr;

  void Awake() override { instance = this; }
  void OnDestroy() override {
    if (instance == this) instance = nullptr;
  }
  void ShowMarbleTutorial();
  void HideMarbleTutorial();
};

}  // namespace shell
