#pragma once
// The prompt shown when a newer version of the game is published.
#include "platform/core/GameObject.h"

namespace platform {
class Animator;
class GameObject;
class InputField;
}  // namespace platform

namespace shell {

class UpdateCanvas : public platform::Component {
 public:
  static UpdateCanvas* instance;
  platform::Animator* animator = nullptr;

  void Awake() override { instance = this; }
  void OnDestroy() override {
    if (instance == this) instance = nullptr;
  }
  void ShowUpdate();
  void HideUpdate();
  void UpdateApp();
  void Cancel();
};

}  // namespace shell
