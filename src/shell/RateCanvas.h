#pragma once
// The prompt that asks a regular player to rate the game.
#include <functional>

#include "platform/core/GameObject.h"
#include "shell/MenuStyle.h"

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

  // What the prompt asks of the menu around it.
  struct Links {
    std::function<void()> close;  // either answer closes it
  } links;

  void Awake() override { instance = this; }
  void OnDestroy() override {
    if (instance == this) instance = nullptr;
  }
  void ShowRate();
  void HideRate();
  void Rate();
  void DontRate();

  // The prompt, hidden, under `windows`.
  static RateCanvas* Build(platform::GameObject* windows, const style::Mirror& m, Links links);
};

}  // namespace shell
