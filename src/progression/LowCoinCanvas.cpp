/*
 * Builds and animates a small window with one button towards the shop and one to dismiss it. The
 * caller supplies the label prefix, the button names and both actions, so the window knows nothing
 * of the screen around it.
 */
#include "progression/LowCoinCanvas.h"

#include "platform/ui/Build.h"
#include "shell/MenuStyle.h"

namespace progression {

using namespace platform;
namespace st = shell::style;

LowCoinCanvas::~LowCoinCanvas() {
  ReleaseInstance();
}

void LowCoinCanvas::ShowLowCoinCanvas() {
  if (animator) animator->SetTrigger("show");
}

void LowCoinCanvas::HideLowCoinCanvas() {
  if (animator) animator->SetTrigger("hide");
}

bool LowCoinCanvas::isShowing() const {
  if (!animator) return false;
  GameObject* panel = animator->gameObject();
  // While the "hide" clip plays the panel is still active but already counts as closed, so a
  // caller gets false from the start of the closing animation.
  return panel->activeSelf() && !(animator->isPlaying() && animator->currentClip() == "hide");
}

LowCoinCanvas* LowCoinCanvas::Build(GameObject* windows, const Mirror& m, const std::string& labelPrefix,
                                    const std::string& shopOp, std::function<void()> toShop,
                                    const std::string& dismissOp, std::function<void()> dismiss) {
  GameObject* w = st::Window(windows, "LowCoinCanvas", st::PanelKind::Small, labelPrefix + "Title", {490, 400});
  auto* c = w->parent()->AddComponent<LowCoinCanvas>();
  c->animator = w->GetComponent<Animator>();
  GameObject* body = st::Content(w);
  st::Picture(body, "Coin", "Icons/coin", {0.5f, 0}, {0, 14}, {64, 64});
  st::Body(body, labelPrefix + "Desc", {0.5f, 0}, {0, 84}, {420, 96}, 19);
  // A press runs just the given action, so closing the window is up to that action. The buttons
  // swap sides in a mirrored layout.
  st::FaceButton(body, dismissOp, labelPrefix + "NevermindButton", st::ButtonKind::Secondary, {0.5f, 1},
                 m.P({-105, -26}), {190, 68}, std::move(dismiss), 22);
  st::FaceButton(body, shopOp, labelPrefix + "ShopButton", st::ButtonKind::Gold, {0.5f, 1}, m.P({105, -26}),
                 {190, 68}, std::move(toShop), 22);
  return c;
}

}  // namespace progression
