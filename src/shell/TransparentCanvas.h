#pragma once
// The dimming layer behind an open window.
#include "platform/core/GameObject.h"

namespace platform {
class Animator;
}

namespace shell {

class TransparentCanvas : public platform::Component {
 public:
  static TransparentCanvas* instance;
  platform::Animator* animator = nullptr;
  void Awake() override { instance = this; }
  void OnDestroy() override {
    if (instance == this) instance = nullptr;
  }
  void ShowTransparent();
  void HideTransparent();
};

}  // namespace shell
