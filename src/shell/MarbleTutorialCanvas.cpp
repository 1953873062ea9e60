/*
 * Builds the marble note window and drives its show and hide animations. Hiding also records in
 * stored settings that the note was dismissed. The OK button does not hide the note itself: it
 * only calls the close link, and whoever supplied that link decides what follows.
 */
#include "shell/MarbleTutorialCanvas.h"

#include "platform/anim/Animator.h"
#include "platform/storage/StoredSettings.h"
#include "platform/ui/Build.h"
#include "platform/ui/Image.h"
#include "shell/LanguageFillers.h"
#include "shell/StoredKeys.h"

namespace shell {

void MarbleTutorialCanvas::ShowMarbleTutorial() {
  if (animator) animator->SetTrigger("show");
}

void MarbleTutorialCanvas::HideMarbleTutorial() {
  platform::StoredSettings::Get().SetInt(keys::kMarbleTutorial, 1);
  if (animator) animator->SetTrigger("hide");
}

using namespace platform;
using style::ButtonKind;
using style::PanelKind;

MarbleTutorialCanvas* MarbleTutorialCanvas::Build(GameObject* windows, StartLanguage* filler, Links links) {
  GameObject* w = style::Window(windows, "MarbleTutorialCanvas", PanelKind::Large, "MarbleTutorial_Title", {490, 640});
  auto* c = w->parent()->AddComponent<MarbleTutorialCanvas>();
  c->links = std::move(links);
  // The Animator sits on the panel that Window returns, while this component sits on the panel's
  // parent, the holder that stays active.
  c->animator = w->GetComponent<Animator>();
  GameObject* body = style::Content(w);
  GameObject* pic = ui::Node(body, "MarbleTutorial_Image", {0.5f, 0}, {0, 18}, {420, 300});
  Image* img = ui::AddImage(pic, Color::White());
  img->preserveAspect = true;
  img->raycastTarget = false;
  // The image is created without a picture; the filler gets the pointer so that it can set one.
  if (filler) filler->MarbleTutorial_Image = img;
  style::Body(body, "MarbleTutorial_Desc", {0.5f, 0}, {0, 326}, {420, 100}, 19, style::kInkSoft);
  style::FaceButton(body, "HideMarbleTutorial", "MarbleTutorial_OkButton", ButtonKind::Primary, {0.5f, 1}, {0, -28},
                 {260, 76}, [c] {
                   if (c->links.close) c->links.close();
                 }, 26);
  return c;
}

}  // namespace shell
