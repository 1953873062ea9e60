#include "shell/MarbleTutorialCanvas.h"

#include "platform/anim/Animator.h"
#include "platform/storage/StoredSettings.h"
#include "shell/StoredKeys.h"

namespace shell {

MarbleTutorialCanvas* MarbleTutorialCanvas::instance = nullptr;

void MarbleTutorialCanvas::ShowMarbleTutorial() {
  if (animator) animator->SetTrigger("show");
}

void MarbleTutorialCanvas::HideMarbleTutorial() {
  platform::StoredSettings::Get().SetInt(keys::kMarbleTutorial, 1);
  if (animator) animator->SetTrigger("hide");
}

}  // namespace shell
