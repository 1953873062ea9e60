#pragma once
// The window the back key opens during a match: leave, or keep playing. The match goes on behind it.
#include "platform/anim/Animator.h"
#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"

namespace match {

class InGameQuitCanvas : public platform::Component, public platform::Instance<InGameQuitCanvas> {
 public:
  platform::Animator* animator = nullptr;
  platform::GameObject* onlineText = nullptr;
  platform::GameObject* offlineText = nullptr;

  // Set at creation: the window is built inactive and wakes only when first shown.
  InGameQuitCanvas() { ClaimInstance(); }
  InGameQuitCanvas(const InGameQuitCanvas&) = delete;
  ~InGameQuitCanvas() override;
  void Awake() override;
  void Start() override;

  void ShowQuit();
  void HideQuit();
  void QuitGame();
  void CancelQuit();
};

}  // namespace match
