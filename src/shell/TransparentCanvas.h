#pragma once
// The dimming layer laid over a screen behind a window ("show" fades it in, "hide" out).
#include "platform/anim/Animator.h"
#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"

namespace shell {

class TransparentCanvas : public platform::Component, public platform::Instance<TransparentCanvas> {
 public:
  platform::Animator* animator = nullptr;

  // Set at creation: the window is built inactive and wakes only when first shown.
  TransparentCanvas() { ClaimInstance(); }
  TransparentCanvas(const TransparentCanvas&) = delete;
  ~TransparentCanvas() override;
  void Awake() override;

  void ShowTransparent();
  void HideTransparent();
  bool isShowing() const { return showing_; }

  // A full-screen dimming layer under `parent`, hidden until shown.
  static TransparentCanvas* Build(platform::GameObject* parent);

 private:
  bool showing_ = false;
};

}  // namespace shell
