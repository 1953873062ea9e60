#include "match/InGameQuitCanvas.h"

#include "backend/UserManager.h"
#include "match/GameController.h"

namespace match {

InGameQuitCanvas::~InGameQuitCanvas() {
  ReleaseInstance();
}

void InGameQuitCanvas::Awake() { ClaimInstance(); }

void InGameQuitCanvas::Start() {
  auto* u = backend::UserManager::instance;
  bool online = u && (u->currentMode == backend::Online || u->currentMode == backend::FakeOnline);
  if (onlineText) onlineText->SetActive(online);
  if (offlineText) offlineText->SetActive(!online);
}

void InGameQuitCanvas::ShowQuit() {
  if (animator) animator->SetTrigger("show");
}

void InGameQuitCanvas::HideQuit() {
  if (animator) animator->SetTrigger("hide");
}

void InGameQuitCanvas::QuitGame() {
  if (auto* gc = GameController::instance) gc->LeaveRoom();
}

void InGameQuitCanvas::CancelQuit() {
  if (auto* gc = GameController::instance) gc->HideQuitPanel();
}

}  // namespace match
