#pragma once
// The prompt that asks a regular player to rate the game.
#include "platform/core/GameObject.h"

namespace platform {
class Animator;
class GameObject;
class InputField;
}  // namespace platform

namespace shell {

class RateCanvas : public platform::Component {
 public:
  static RateCanvas* instance;
  platform::Animator* animator = nullptr;

  void Awake() override { instance = this; }
  void OnDestroy() override {
    if (instance == this) instance = nullptr;
  }
  void ShowRate();
  void HideRate();
  void Rate();
  void DontRate();
};

}  // namespace shell
