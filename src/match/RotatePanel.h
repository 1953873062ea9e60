#pragma once
// The turning controls (one clockwise and one anticlockwise per quadrant) and the confirmation.
#include <string>

#include "platform/core/GameObject.h"

namespace match {

class RotatePanel : public platform::Component {
 public:
  void Initialize();
  void RotateClockwise(const std::string& quarterBoard);
  void RotateCounterClockWise(const std::string& quarterBoard);
  void TurnDone();
};

}  // namespace match
