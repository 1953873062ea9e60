#pragma once
// The prompt that asks before the game ends.
#include "platform/core/GameObject.h"

namespace platform {
class Animator;
class GameObject;
class InputField;
}  // namespace platform

namespace shell {

class QuitCanvas : public platform::Component {
 public:
  static QuitCanvas* instance;
  platform::Animator* animator = nullptr;

  void Awake() override { instance = this; }
  void OnDestroy() override {
    if (instance == this) instance = nullptr;
  }
  void ShowQuit();
  void HideQuit();
  void QuitGame();
};

}  // namespace shell
