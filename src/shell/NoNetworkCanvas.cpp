/*
 * Shows and hides a connection notice together with the transparent canvas. Build assembles it
 * from a panel, a wrapped label and an animator, then leaves it inactive.
 */
#include "shell/NoNetworkCanvas.h"

#include "platform/ui/Build.h"
#include "shell/TransparentCanvas.h"

namespace shell {

using namespace platform;

NoNetworkCanvas::~NoNetworkCanvas() {
  // Mirrors the claim in the constructor, so the instance is given up even if the object never
  // woke.
  ReleaseInstance();
}

void NoNetworkCanvas::Awake() { ClaimInstance(); }

void NoNetworkCanvas::ShowNoNetwork() {
  // Set even when there is no animator or transparent canvas: it records the request, not the
  // animation's progress.
  isShowing = true;
  if (TransparentCanvas::instance) TransparentCanvas::instance->ShowTransparent();
  if (animator) animator->SetTrigger("show");
}

void NoNetworkCanvas::HideNoNetwork() {
  isShowing = false;
  if (TransparentCanvas::instance) TransparentCanvas::instance->HideTransparent();
  if (animator) animator->SetTrigger("hide");
}

NoNetworkCanvas* NoNetworkCanvas::Build(GameObject* parent, const std::string& text) {
  GameObject* o = ui::Node(parent, "NoNetworkCanvas", {0.5f, 0.5f}, {0, 0}, {440, 200});
  Image* back = ui::AddImage(o, Color::White(), "UI/panel_plain");
  if (!back->sprite) back->color = Color(0.15f, 0.17f, 0.24f, 0.97f);
  Text* label = ui::Label(o, "Text", text, {0.5f, 0.5f}, {0, 0}, {380, 150}, 26, Color(0.2f, 0.16f, 0.12f));
  label->wrap = true;
  auto* n = o->AddComponent<NoNetworkCanvas>();
  n->animator = o->AddComponent<Animator>();
  n->animator->AddWindowClips();
  o->SetActive(false);
  return n;
}

}  // namespace shell
