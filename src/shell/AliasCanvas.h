#pragma once
// The prompt that asks a new player for a name, offered once.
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

class AliasCanvas : public platform::Component, public platform::Instance<AliasCanvas> {
 public:
  platform::Animator* animator = nullptr;
  platform::InputField* nameInput = nullptr;

  // What the prompt asks of the menu around it.
  struct Links {
    std::function<void()> later;     // "later": the prompt closes unanswered
    std::function<void()> leave;     // a saved name leaves the prompt
    std::function<void()> aliasSet;  // a name was saved
  } links;
  void Awake() override { ClaimInstance(); }
  void OnDestroy() override {
    ReleaseInstance();
  }
  void ShowAlias();
  void ChangeAliasDone();
  void HideAlias();

  // The prompt, hidden, under `windows`.
  static AliasCanvas* Build(platform::GameObject* windows, const style::Mirror& m, Links links);
};

}  // namespace shell
