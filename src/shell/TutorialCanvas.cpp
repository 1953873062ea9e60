/*
 * Runs a tutorial of four panels, one active at a time, and records its completion in the stored
 * settings. ShowTutorial goes back to the first panel before it triggers the animation, so
 * reopening starts at page 1.
 */
#include "shell/TutorialCanvas.h"

#include "platform/anim/Animator.h"
#include "platform/storage/StoredSettings.h"
#include "shell/StoredKeys.h"

namespace shell {

void TutorialCanvas::ShowTutorial() {
  ShowFirstPanel();
  if (animator) animator->SetTrigger("show");
}

void TutorialCanvas::ShowFirstPanel() {
  panel2->SetActive(false);
  panel3->SetActive(false);
  panel4->SetActive(false);
  panel1->SetActive(true);
}

// Hides `from` alone, so `from` must be the page on show; otherwise two pages can stay active and
// CurrentPage reports the lower.
void TutorialCanvas::Page(platform::GameObject* from, platform::GameObject* to) {
  from->SetActive(false);
  to->SetActive(true);
}

void TutorialCanvas::Panel1to2() { Page(panel1, panel2); }
void TutorialCanvas::Panel2to3() { Page(panel2, panel3); }
void TutorialCanvas::Panel3to4() { Page(panel3, panel4); }
void TutorialCanvas::Panel2to1() { Page(panel2, panel1); }
void TutorialCanvas::Panel3to2() { Page(panel3, panel2); }
void TutorialCanvas::Panel4to3() { Page(panel4, panel3); }

int TutorialCanvas::CurrentPage() const {
  platform::GameObject* pages[] = {panel1, panel2, panel3, panel4};
  for (int i = 0; i < 4; ++i)
    if (pages[i] && pages[i]->activeSelf()) return i + 1;
  return 0;
}

void TutorialCanvas::TutorialDone() {
  auto& settings = platform::StoredSettings::Get();
  // The callback runs before the key is set, so code in it still finds the tutorial unfinished.
  if (settings.GetInt(keys::kTutorial, 0) != 1) {
    if (links.firstFinished) links.firstFinished();
    settings.SetInt(keys::kTutorial, 1);
  }
  if (links.close) links.close();
}

void TutorialCanvas::HideTutorial() {
  if (animator) animator->SetTrigger("hide");
}

}  // namespace shell
