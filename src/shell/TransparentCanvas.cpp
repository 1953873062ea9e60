#include "shell/TransparentCanvas.h"

#include "platform/ui/Build.h"
#include "platform/ui/CanvasGroup.h"

namespace shell {

using namespace platform;

TransparentCanvas::~TransparentCanvas() {
  ReleaseInstance();
}

void TransparentCanvas::Awake() { ClaimInstance(); }

void TransparentCanvas::ShowTransparent() {
  showing_ = true;
  if (animator) animator->SetTrigger("show");
}

void TransparentCanvas::HideTransparent() {
  showing_ = false;
  if (animator) animator->SetTrigger("hide");
}

TransparentCanvas* TransparentCanvas::Build(GameObject* parent) {
  GameObject* o = ui::Fill(parent, "TransparentCanvas");
  // The dim swallows touches, so nothing behind a window reacts while it is open.
  ui::AddImage(o, Color(0, 0, 0, 0.55f))->raycastTarget = true;
  o->AddComponent<CanvasGroup>();  // fades the layer as a whole, keeping the dim's own depth
  auto* t = o->AddComponent<TransparentCanvas>();
  t->animator = o->AddComponent<Animator>();
  AnimationClip show;
  show.name = "show";
  show.activateAtStart = true;
  show.tracks.push_back({TweenProperty::Alpha, 0, 0.2f, {0, 0}, {1, 0}, false});
  AnimationClip hide;
  hide.name = "hide";
  hide.deactivateAtEnd = true;
  hide.tracks.push_back({TweenProperty::Alpha, 0, 0.2f, {1, 0}, {0, 0}, true});
  t->animator->AddClip(show);
  t->animator->AddClip(hide);
  o->SetActive(false);
  return t;
}

}  // namespace shell
