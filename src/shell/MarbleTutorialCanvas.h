#pragma once
// The note that explains the marble list, shown once.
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

class StartLanguage;

class MarbleTutorialCanvas : public platform::Component, public platform::Instance<MarbleTutorialCanvas> {
 public:
  platform::Animator* animator = nullptr;

  // What the note asks of the menu around it.
  struct Links {
    std::function<void()> close;  // its button
  } links;

  void Awake() override { ClaimInstance(); }
  void OnDestroy() override {
    ReleaseInstance();
  }
  void ShowMarbleTutorial();
  void HideMarbleTutorial();

  // The note, hidden, under `windows`; its picture goes to the filler, which picks it by language.
  static MarbleTutorialCanvas* Build(platform::GameObject* windows, StartLanguage* filler, Links links);
};

}  // namespace shell
