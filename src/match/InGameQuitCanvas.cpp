/*
 * Triggers the quit window's animations and forwards its buttons to `links`; cancelling does not
 * itself play the hide animation.
 */
#include "match/InGameQuitCanvas.h"

namespace match {

InGameQuitCanvas::~InGameQuitCanvas() {
  ReleaseInstance();
}

void InGameQuitCanvas::Awake() { ClaimInstance(); }

void InGameQuitCanvas::Start() {
  // `online` is read once here, so it must be set before Start runs.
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
  if (links.leave) links.leave();
}

void InGameQuitCanvas::CancelQuit() {
  if (links.cancel) links.cancel();
}

}  // namespace match
