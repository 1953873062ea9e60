#include "shell/AliasCanvas.h"

#include "backend/UserManager.h"
#include "lobby/AnalyticsManager.h"
#include "scenes/StartScene.h"
#include "platform/anim/Animator.h"
#include "platform/storage/StoredSettings.h"
#include "platform/ui/InputField.h"
#include "shell/SoundManager.h"
#include "shell/StoredKeys.h"
#include "shell/TransparentCanvas.h"

namespace shell {

AliasCanvas* AliasCanvas::instance = nullptr;

void AliasCanvas::ShowAlias() {
  platform::StoredSettings::Get().SetInt(keys::kAlias, 1);
  if (animator) animator->SetTrigger("show");
}

void AliasCanvas::ChangeAliasDone() {
  if (nameInput && !nameInput->text.empty() && backend::UserManager::instance) {
    backend::UserManager::instance->SetAlias(nameInput->text);
    // The profile window shows the alias too; it refreshes it from the player state when it opens.
  }
  if (scenes::StartScene::instance) scenes::StartScene::instance->currentStartWindow = lobby::Nothing;
  if (SoundManager::instance) SoundManager::instance->PlayButtonSound2();
  if (animator) animator->SetTrigger("hide");
  if (lobby::AnalyticsManager::instance) lobby::AnalyticsManager::instance->SendDidSetAliasAtStartEvent(true);
  if (TransparentCanvas::instance) TransparentCanvas::instance->HideTransparent();
}

void AliasCanvas::HideAlias() {
  if (animator) animator->SetTrigger("hide");
}

}  // namespace shell
