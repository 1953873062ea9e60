#include "shell/UpdateCanvas.h"

#include "lobby/StartLobbyController.h"
#include "platform/anim/Animator.h"
#include "shell/SettingsCanvas.h"

namespace shell {

UpdateCanvas* UpdateCanvas::instance = nullptr;

void UpdateCanvas::ShowUpdate() {
  if (animator) animator->SetTrigger("show");
}
void UpdateCanvas::HideUpdate() {
  if (animator) animator->SetTrigger("hide");
}
void UpdateCanvas::UpdateApp() { SettingsCanvas::Rate(); }
void UpdateCanvas::Cancel() {
  if (lobby::StartLobbyController::instance) lobby::StartLobbyController::instance->HideUpdate();
}

}  // namespace shell
