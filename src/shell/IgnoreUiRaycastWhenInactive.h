#pragma once
// Makes its element accept touches only while the element is active on screen: a window that is
// fading out, or one whose group is faded to nothing, lets touches through to what is beneath.
#include "platform/core/GameObject.h"

namespace shell {

class IgnoreUiRaycastWhenInactive : public platform::Component {
 public:
  void LateUpdate() override;
  // True when the element takes touches now.
  bool IsRaycastValid() const;
};

}  // namespace shell
