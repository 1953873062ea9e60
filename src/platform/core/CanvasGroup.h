#pragma once
// Fades and gates a whole subtree: alpha multiplies down the tree; interactable false turns off
// every button and input below; blocksRaycasts false lets touches pass through the subtree.
#include "platform/core/GameObject.h"

namespace platform {

class CanvasGroup : public Component {
 public:
  float alpha = 1;
  bool interactable = true;
  bool blocksRaycasts = true;
};

// Alpha of every enabled group from `o` up to the root, multiplied.
float GroupAlpha(const GameObject* o);
// False when an enabled group at or above `o` is not interactable.
bool GroupsInteractable(const GameObject* o);

}  // namespace platform
