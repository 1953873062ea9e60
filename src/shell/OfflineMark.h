#pragma once
// A small mark on a screen that shows while the back end is away, checked every frame through a
// callback handed in where the screen is built.
#include <functional>

#include "platform/core/GameObject.h"

namespace shell {

class OfflineMark : public platform::Component {
 public:
  std::function<bool()> isOffline;
  platform::GameObject* mark = nullptr;

  void Update() override {
    const bool on = isOffline && isOffline();
    if (mark && mark->activeSelf() != on) mark->SetActive(on);
  }
};

}  // namespace shell
