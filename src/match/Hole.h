#pragma once
// One of the 36 holes. Its coordinates are the rules' truth: turning a quadrant rewrites them, and
// everything that asks "what lies at (row, column)" finds the hole by them.
#include "backend/UserManager.h"
#include "platform/core/GameObject.h"

namespace match {

using backend::PlayerColor;

class Hole : public platform::Component {
 public:
  int xPos = 0;  // row, 0 at the top
  int yPos = 0;  // column, 0 at the left
  bool isFilled = false;
  PlayerColor filledBy = backend::NotSet;

  // Turns the hole's element by `angleToRotate` degrees in 0.3 s, so that it and its marble stay
  // upright while the quadrant turns the other way.
  void RotateOtherWay(float angleToRotate);
  platform::RectTransform& GetRectTransform() const { return rectTransform(); }
  void Empty() {
    isFilled = false;
    filledBy = backend::NotSet;
  }
};

}  // namespace match
