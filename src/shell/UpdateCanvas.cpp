/*
 * Drives the update prompt: one button hands over to SettingsCanvas::Rate, the other runs the
 * `close` link and triggers no animation itself.
 */
#include "shell/UpdateCanvas.h"

#include "platform/anim/Animator.h"
#include "shell/SettingsCanvas.h"

namespace shell {

void UpdateCanvas::ShowUpdate() {
  if (animator) animator->SetTrigger("show");
}
void UpdateCanvas::HideUpdate() {
  if (animator) animator->SetTrigger("hide");
}
void UpdateCanvas::UpdateApp() { SettingsCanvas::Rate(); }
void UpdateCanvas::Cancel() {
  if (links.close) links.close();
}

UpdateCanvas* UpdateCanvas::Build(platform::GameObject* windows, const style::Mirror& m, Links links) {
  // The button callbacks look the instance up at each press instead of capturing the prompt, so a
  // press without one does nothing.
  UpdateCanvas* c = style::Prompt<UpdateCanvas>(
      windows, m, "UpdateCanvas", "Update", "UpdateApp", "Update_UpdateButton", style::ButtonKind::Primary,
      [] { if (UpdateCanvas::instance) UpdateCanvas::instance->UpdateApp(); }, "Cancel", "Update_LaterButton",
      [] { if (UpdateCanvas::instance) UpdateCanvas::instance->Cancel(); });
  c->links = std::move(links);
  return c;
}

}  // namespace shell
