/*
 * Runs the rating prompt: both answers store the same flag and then ask the menu to close it
 * through the close link, while a yes opens the store page first. The buttons find the component
 * through its instance, so a click does nothing once that is gone.
 */
#include "shell/RateCanvas.h"

#include "platform/anim/Animator.h"
#include "platform/storage/StoredSettings.h"
#include "shell/SettingsCanvas.h"
#include "shell/StoredKeys.h"

namespace shell {

void RateCanvas::ShowRate() {
  if (animator) animator->SetTrigger("show");
}

void RateCanvas::HideRate() {
  if (animator) animator->SetTrigger("hide");
}

void RateCanvas::Rate() {
  SettingsCanvas::Rate();
  platform::StoredSettings::Get().SetInt(keys::kRateCanvas, 1);
  if (links.close) links.close();
}

void RateCanvas::DontRate() {
  platform::StoredSettings::Get().SetInt(keys::kRateCanvas, 1);
  if (links.close) links.close();
}

RateCanvas* RateCanvas::Build(platform::GameObject* windows, const style::Mirror& m, Links links) {
  RateCanvas* c = style::Prompt<RateCanvas>(
      windows, m, "RateCanvas", "Rate", "Rate", "Rate_YesButton", style::ButtonKind::Gold,
      [] { if (RateCanvas::instance) RateCanvas::instance->Rate(); }, "DontRate", "Rate_NoButton",
      [] { if (RateCanvas::instance) RateCanvas::instance->DontRate(); });
  // The links can be set after the buttons exist, because the answers read them only when clicked.
  c->links = std::move(links);
  return c;
}

}  // namespace shell
