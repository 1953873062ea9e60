#include "shell/TransparentCanvas.h"

#include "platform/anim/Animator.h"

namespace shell {

TransparentCanvas* TransparentCanvas::instance = nullptr;

void TransparentCanvas::ShowTransparent() {
  if (animator) animator->SetTrigger("show");
}
void TransparentCanvas::HideTransparent() {
  if (animator) animator->SetTrigger("hide");
}

}  // namespace shell
