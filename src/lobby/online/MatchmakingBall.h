#pragma once
// One ball of the searching screen's carousel: it runs to the right, shrinking towards the
// edges, and jumps back to the left edge; the opponent's ball lights as it re-enters and stops
// on its first pass through the middle after that.
#include "platform/core/GameObject.h"
#include "platform/core/Math.h"

namespace lobby {

class MatchmakingBall : public platform::Component {
 public:
  platform::GameObject* onBall = nullptr;
  bool turnOnBall = false;
  bool moveBall = true;
  bool stopBall = false;
  platform::Vec2 moveSpeed{1000, 0};
  platform::Vec2 finalPos{-2100, 0};

  void Update() override;
  void TurnOnBall() { turnOnBall = true; }
  // One step of `seconds`, as the frame step does it.
  void Step(double seconds);
};

}  // namespace lobby
