#pragma once
// A full-screen layer that swallows touches while a transition works.
#include "platform/core/GameObject.h"

namespace shell {

class BlockCanvas : public platform::Component {
 public:
  static BlockCanvas* instance;
  platform::GameObject* blocker = nullptr;
  void Awake() override { instance = this; }
  void OnDestroy() override {
    if (instance == this) instance = nullptr;
  }
  void Block() {
    if (blocker) blocker->SetActive(true);
  }
  void Unblock() {
    if (blocker) blocker->SetActive(false);
  }
};

}  // namespace shell
