#include "shell/QuitCanvas.h"

#include "backend/InternetServices.h"
#include "backend/UserManager.h"
#include "platform/anim/Animator.h"
#include "platform/core/Engine.h"
#include "platform/system/Log.h"

namespace shell {

QuitCanvas* QuitCanvas::instance = nullptr;

void QuitCanvas::ShowQuit() {
  if (animator) animator->SetTrigger("show");
}
void QuitCanvas::HideQuit() {
  if (animator) animator->SetTrigger("hide");
}

void QuitCanvas::QuitGame() {
  // The game ends at once; the report goes out on its own and may be lost with the process.
  if (backend::InternetServices::instance && backend::UserManager::instance) {
    backend::InternetServices::instance->SetOnlineStatus(backend::UserManager::instance->userID, 1, [](bool ok) {
      platform::Log::Line(ok ? "sent offline status correctly" : "failed to send offline status");
    });
  }
  platform::Engine::Get().Quit();
}

}  // namespace shell
