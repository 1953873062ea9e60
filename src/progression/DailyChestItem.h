#pragma once
// One chest of the daily reward window: opened, it shows the next amount of the reward.
#include "platform/anim/Animator.h"
#include "platform/core/GameObject.h"

namespace platform {
class Button;
class Text;
}  // namespace platform

namespace progression {

class DailyChestItem : public platform::Component {
 public:
  platform::Animator* animator = nullptr;
  platform::Text* coinText = nullptr;
  platform::Button* button = nullptr;

  void OpenChest();
  void SetDone();
  // Back to the closed look, for a new opening of the window.
  void ResetChest();
};

}  // namespace progression
