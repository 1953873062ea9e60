#include "shell/QuitCanvas.h"

#include "backend/InternetServices.h"
#include "backend/UserManager.h"
#include "platform/anim/Animator.h"
#include "platform/core/Engine.h"
#include "platform/system/Log.h"

namespace shell {

void QuitCanvas::ShowQuit() {
  if (animator) animator->SetTrigger("show");
}
void QuitCanvas::HideQuit() {
  if (animator) animator->SetTrigger("hide");
}

void QuitCanvas::QuitGame() {
  // The game ends at once. The report skips the connectivity probe (nobody waits for its answer)
  // and gets a few milliseconds to leave the machine; an answer that comes later is lost with the
  // process.
  backend::InternetServices* net = backend::InternetServices::instance;
  if (net && backend::UserManager::instance) {
    net->SetOnlineStatusRoutine(backend::UserManager::instance->userID, 1, [](bool ok) {
      platform::Log::Line(ok ? "sent offline status correctly" : "failed to send offline status");
    });
    for (int i = 0; i < 4 && net->HasWork(); ++i) {
      net->Tick();
      net->WaitForIo(5);
    }
  }
  platform::Engine::Get().Quit();
}

QuitCanvas* QuitCanvas::Build(platform::GameObject* windows, const style::Mirror& m, Links links) {
  QuitCanvas* c = style::Prompt<QuitCanvas>(
      windows, m, "QuitCanvas", "Quit", "QuitGame", "Quit_YesButton", style::ButtonKind::Danger,
      [] { if (QuitCanvas::instance) QuitCanvas::instance->QuitGame(); }, "HideQuit", "Quit_NoButton",
      [] { if (QuitCanvas::instance && QuitCanvas::instance->links.stay) QuitCanvas::instance->links.stay(); });
  c->links = std::move(links);
  return c;
}

}  // namespace shell
