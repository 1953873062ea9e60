#pragma once
// The prompt shown when a newer version of the game is published.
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

class UpdateCanvas : public platform::Component, public platform::Instance<UpdateCanvas> {
 public:
  platform::Animator* animator = nullptr;

  // What the prompt asks of the menu around it.
  struct Links {
    std::function<void()> close;  // "later"
  } links;

  void Awake() override { ClaimInstance(); }
  void OnDestroy() override {
    ReleaseInstance();
  }
  void ShowUpdate();
  void HideUpdate();
  void UpdateApp();
  void Cancel();

  // The prompt, hidden, under `windows`.
  static UpdateCanvas* Build(platform::GameObject* windows, const style::Mirror& m, Links links);
};

}  // namespace shell
