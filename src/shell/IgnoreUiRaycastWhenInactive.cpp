/*
 * Recomputes each LateUpdate whether the element takes touches and stores the answer in its
 * CanvasGroup, adding one if missing.
 */
#include "shell/IgnoreUiRaycastWhenInactive.h"

#include "platform/anim/Animator.h"
#include "platform/ui/CanvasGroup.h"

namespace shell {

bool IgnoreUiRaycastWhenInactive::IsRaycastValid() const {
  const platform::GameObject* o = gameObject();
  if (!o->activeInHierarchy()) return false;
  // A window playing its hide clip may still be visible, so it is refused before its alpha gets
  // low.
  if (auto* a = o->GetComponent<platform::Animator>(); a && a->isPlaying() && a->currentClip() == "hide") return false;
  return platform::GroupAlpha(o) > 0.01f;
}

void IgnoreUiRaycastWhenInactive::LateUpdate() {
  auto* group = gameObject()->GetComponent<platform::CanvasGroup>();
  if (!group) group = gameObject()->AddComponent<platform::CanvasGroup>();
  group->blocksRaycasts = IsRaycastValid();
}

}  // namespace shell
