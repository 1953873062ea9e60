#pragma once
// The window the back key opens during a match: leave, or keep playing. The match goes on behind it.
#include <functional>

#include "platform/anim/Animator.h"
#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"

namespace match {

class InGameQuitCanvas : public platform::Component, public platform::Instance<InGameQuitCanvas> {
 public:
  platform::Animator* animator = nullptr;
  platform::GameObject* onlineText = nullptr;
  platform::GameObject* offlineText = nullptr;
  // Set where the window is built: whether the match is played over the room service (leaving
  // it costs the match), and what the two buttons ask of the match.
  bool online = false;
  struct Links {
    std::function<void()> leave;   // leave the match for the main menu
    std::function<void()> cancel;  // close the window and play on
  } links;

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
