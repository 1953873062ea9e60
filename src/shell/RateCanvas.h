#pragma once
// The prompt that asks a regular player to rate the game.
#include <functional>

#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"
#include "shell/MenuStyle.h"

namespace platform {
class Animator;
class GameObject;
class InputField;
}  // namespace platform

namespace shell {

class RateCanvas : public platform::Component, public platform::Instance<RateCanvas> {
 public:
  platform::Animator* animator = nullptr;

  // What the prompt asks of the menu around it.
  struct Links {
    std::function<void()> close;  // either answer closes it
  } links;

  void Awake() override { ClaimInstance(); }
  void OnDestroy() override {
    ReleaseInstance();
  }
  void ShowRate();
  void HideRate();
  void Rate();
  void DontRate();

  // The prompt, hidden, under `windows`.
  static RateCanvas* Build(platform::GameObject* windows, const style::Mirror& m, Links links);
};

}  // namespace shell
