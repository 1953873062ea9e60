#pragma once
// One 3x3 quadrant: its name ("00" top left … "11" bottom right), its nine holes and the
// half-second turn (scale up, turn while the holes turn back, scale down).
#include <array>
#include <string>
#include <utility>

#include "match/Hole.h"
#include "platform/core/GameObject.h"
#include "rules/Quadrant.h"

namespace match {

class QuarterBoard : public platform::Component {
 public:
  std::string boardNum;
  std::array<Hole*, 9> holes{};
  int angleToRotate = 0;  // -90 clockwise, +90 anticlockwise on screen
  // Turns finished since the scene was built (for tests and the automation state).
  int animationsDone = 0;

  const std::string& GetBoardNum() const { return boardNum; }
  void RotateThisBoardBy(int angle);
  void ScaleUpAnimation();
  void RotateAnimation();
  void ScaleDown();
  void AnimationDone();
  void SetNewHolePositions(bool isCW);
  bool isAnimating() const { return animating_; }

  // A place inside a quadrant after a quarter turn: clockwise (r, c) -> (c, 2 - r),
  // anticlockwise (r, c) -> (2 - c, r).
  static std::pair<int, int> Remap(int r, int c, bool isCW) { return AI_Korvish::QuarterTurn(r, c, isCW); }

 private:
  bool animating_ = false;
};

}  // namespace match
