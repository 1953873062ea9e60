#pragma once
// The prompt that asks before the game ends.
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

class QuitCanvas : public platform::Component, public platform::Instance<QuitCanvas> {
 public:
  platform::Animator* animator = nullptr;

  // What the prompt asks of the menu around it.
  struct Links {
    std::function<void()> stay;  // "no": the game goes on
  } links;

  void Awake() override { ClaimInstance(); }
  void OnDestroy() override {
    ReleaseInstance();
  }
  void ShowQuit();
  void HideQuit();
  void QuitGame();

  // The prompt, hidden, under `windows`.
  static QuitCanvas* Build(platform::GameObject* windows, const style::Mirror& m, Links links);
};

}  // namespace shell
