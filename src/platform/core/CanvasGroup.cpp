/*
 * Both functions climb through parent() from the object to its root, ignoring disabled groups; a
 * null object gives 1 or true.
 */
#include "platform/core/CanvasGroup.h"

namespace platform {

float GroupAlpha(const GameObject* o) {
  float a = 1;
  for (; o; o = o->parent())
    if (auto* g = o->GetComponent<CanvasGroup>(); g && g->enabled()) a *= g->alpha;
  return a;
}

bool GroupsInteractable(const GameObject* o) {
  for (; o; o = o->parent())
    if (auto* g = o->GetComponent<CanvasGroup>(); g && g->enabled() && !g->interactable) return false;
  return true;
}

}  // namespace platform
