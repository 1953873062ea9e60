#pragma once
// The notice that a move could not be sent for want of a connection. It offers no button of its
// own: the player confirms the turn again once the connection is back.
#include "platform/anim/Animator.h"
#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"

namespace shell {

class NoNetworkCanvas : public platform::Component, public platform::Instance<NoNetworkCanvas> {
 public:
  platform::Animator* animator = nullptr;
  bool isShowing = false;

  // Set at creation: the window is built inactive and wakes only when first shown.
  NoNetworkCanvas() { ClaimInstance(); }
  NoNetworkCanvas(const NoNetworkCanvas&) = delete;
  ~NoNetworkCanvas() override;
  void Awake() override;

  void ShowNoNetwork();
  void HideNoNetwork();

  // The notice window under `parent` with its text, hidden until shown.
  static NoNetworkCanvas* Build(platform::GameObject* parent, const std::string& text);
};

}  // namespace shell
