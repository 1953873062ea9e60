#pragma once
// The prompt that asks a new player for a name, offered once.
#include "platform/core/GameObject.h"

namespace platform {
class Animator;
class GameObject;
class InputField;
}  // namespace platform

namespace shell {

class AliasCanvas : public platform::Component {
 public:
  static AliasCanvas* instance;
  platform::Animator* animator = nullptr;
  platform::InputField* nameInput = nullptr;
  void Awake() override { instance = this; }
  void OnDestroy() override {
    if (instance == this) instance = nullptr;
  }
  void ShowAlias();
  void ChangeAliasDone();
  void HideAlias();
};

}  // namespace shell
