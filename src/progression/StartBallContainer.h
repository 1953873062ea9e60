#pragma once
// One entry of the main menu's marble list: the picture of one owned design in a slot of the
// strip.
#include "platform/core/GameObject.h"

namespace platform {
class Image;
}

namespace progression {

class StartBallContainer : public platform::Component {
 public:
  static constexpr float kSlotWidth = 400;
  platform::Image* ballImage = nullptr;
  int index = 0;  // the design number of this entry

  // `pos`: the slot's distance from the strip's start edge; `fromRight` lays it from the right
  // edge (the mirrored layout).
  void Initialize(int designNumber, float pos, bool fromRight = false);
  int GetIndex() const { return index; }
  void RemapReferences(const platform::CloneMap& map) override;
};

// Places an element of the strip as a slot `pos` from the strip's start edge.
void PlaceSlot(platform::GameObject* slot, float pos, bool fromRight);

}  // namespace progression
