#pragma once
// A small mark on a screen that shows while the back end is away, checked every frame through a
// callback handed in where the screen is built; `alsoShown` lists more objects that come and go
// with it (what stands over the entries that need the back end, to say so when tapped).
#include <functional>
#include <vector>

#include "platform/core/GameObject.h"

namespace shell {

class OfflineMark : public platform::Component {
 public:
  std::function<bool()> isOffline;
  platform::GameObject* mark = nullptr;
  std::vector<platform::GameObject*> alsoShown;

  void Update() override {
    const bool on = isOffline && isOffline();
    if (mark && mark->activeSelf() != on) mark->SetActive(on);
    for (platform::GameObject* o : alsoShown)
      if (o && o->activeSelf() != on) o->SetActive(on);
  }
};

}  // namespace shell
