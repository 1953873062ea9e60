#pragma once
// The four-page tutorial of the rules, shown on a first start and from the menu.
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

class TutorialCanvas : public platform::Component, public platform::Instance<TutorialCanvas> {
 public:
  platform::Animator* animator = nullptr;
  platform::GameObject* panel1 = nullptr;
  platform::GameObject* panel2 = nullptr;
  platform::GameObject* panel3 = nullptr;
  platform::GameObject* panel4 = nullptr;

  // What the tutorial asks of the menu around it.
  struct Links {
    std::function<void()> close;          // "done"
    std::function<void()> firstFinished;  // "done" for the first time on this device
  } links;
  void Awake() override { ClaimInstance(); }
  void OnDestroy() override {
    ReleaseInstance();
  }
  void ShowTutorial();
  void ShowFirstPanel();
  void Panel1to2();
  void Panel2to3();
  void Panel3to4();
  void Panel2to1();
  void Panel3to2();
  void Panel4to3();
  void TutorialDone();
  void HideTutorial();
  // 1 … 4, the page on show; 0 when none is.
  int CurrentPage() const;

  // The four pages, hidden, under `windows`.
  static TutorialCanvas* Build(platform::GameObject* windows, const style::Mirror& m, Links links);

 private:
  void Page(platform::GameObject* from, platform::GameObject* to);
};

}  // namespace shell
