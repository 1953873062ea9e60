/*
 * Builds and runs the window that asks for a player name. The save button hands the typed text to
 * the UserManager and then closes the window, while the later button leaves everything to the
 * menu's callback.
 */
#include "shell/AliasCanvas.h"

#include "backend/UserManager.h"
#include "platform/anim/Animator.h"
#include "platform/storage/StoredSettings.h"
#include "platform/ui/Build.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Text.h"
#include "shell/SoundManager.h"
#include "shell/StoredKeys.h"
#include "shell/TransparentCanvas.h"

namespace shell {

// The setting is written on showing, not on saving, so it is set even if the player then chooses
// later.
void AliasCanvas::ShowAlias() {
  platform::StoredSettings::Get().SetInt(keys::kAlias, 1);
  if (animator) animator->SetTrigger("show");
}

void AliasCanvas::ChangeAliasDone() {
  if (nameInput && !nameInput->text.empty() && backend::UserManager::instance) {
    backend::UserManager::instance->SetAlias(nameInput->text);
    // The profile window shows the alias too; it refreshes it from the player state when it opens.
  }
  if (links.leave) links.leave();
  if (SoundManager::instance) SoundManager::instance->PlayButtonSound2();
  if (animator) animator->SetTrigger("hide");
  if (links.aliasSet) links.aliasSet();
  if (TransparentCanvas::instance) TransparentCanvas::instance->HideTransparent();
}

void AliasCanvas::HideAlias() {
  if (animator) animator->SetTrigger("hide");
}

using namespace platform;
using style::ButtonKind;
using style::PanelKind;

// The component sits on the window's parent, and the buttons keep a plain pointer to it, so it
// must live as long as they do.
AliasCanvas* AliasCanvas::Build(GameObject* windows, const style::Mirror& m, Links links) {
  GameObject* w = style::Window(windows, "AliasCanvas", PanelKind::Large, "Alias_Title", {490, 480});
  auto* c = w->parent()->AddComponent<AliasCanvas>();
  c->links = std::move(links);
  c->animator = w->GetComponent<Animator>();
  GameObject* body = style::Content(w);
  style::Body(body, "Alias_Desc1", {0.5f, 0}, {0, 24}, {420, 60}, 21);
  auto* input = ui::MakeInputField(body, "AliasInput", "", {0.5f, 0}, {0, 100}, {400, 76});
  input->GetComponent<Image>()->SetSprite("UI/input_field");
  input->GetComponent<Image>()->color = Color::White();
  input->textComponent->color = style::kInk;
  input->placeholder->color = Color(0.17f, 0.13f, 0.38f, 0.45f);
  // Like the other text names here, this is a LanguageFile field name without its "Start_" prefix.
  input->placeholder->gameObject()->name = "Alias_Placeholder";
  input->characterLimit = 20;
  c->nameInput = input;
  style::Body(body, "Alias_Desc2", {0.5f, 0}, {0, 192}, {420, 56}, 17, style::kInkSoft);
  // The two buttons are 190 wide with centres 210 apart, which leaves a gap of 20 and matches the
  // input field's width of 400. This one does not hide the window itself; links.later has to.
  style::FaceButton(body, "HideAlias", "Alias_LaterButton", ButtonKind::Secondary, {0.5f, 1}, m.P({-105, -30}),
                 {190, 72}, [c] {
                   if (c->links.later) c->links.later();
                 }, 24);
  style::FaceButton(body, "ChangeAliasDone", "Alias_SaveButton", ButtonKind::Primary, {0.5f, 1}, m.P({105, -30}),
                 {190, 72}, [c] { c->ChangeAliasDone(); }, 24);
  return c;
}

}  // namespace shell
