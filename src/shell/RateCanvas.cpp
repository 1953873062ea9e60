#include "shell/RateCanvas.h"

#include "lobby/StartLobbyController.h"
#include "platform/anim/Animator.h"
#include "platform/storage/StoredSettings.h"
#include "shell/SettingsCanvas.h"
#include "shell/StoredKeys.h"

namespace shell {

RateCanvas* RateCanvas::instance = nullptr;

void RateCanvas::ShowRate() {
  if (animator) animator->SetTrigger("show");
}

void RateCanvas::HideRate() {
  if (animator) animator->SetTrigger("hide");
}

void RateCanvas::Rate() {
  SettingsCanvas::Rate();
  platform::StoredSettings::Get().SetInt(keys::kRateCanvas, 1);
  if (lobby::StartLobbyController::instance) lobby::StartLobbyController::instance->HideRateCanvas();
}

void RateCanvas::DontRate() {
  platform::StoredSettings::Get().SetInt(keys::kRateCanvas, 1);
  if (lobby::StartLobbyController::instance) lobby::StartLobbyController::instance->HideRateCanvas();
}

}  // namespace shell
