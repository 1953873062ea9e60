/*
 * Builds one message box on first use, in the persistent scene, and reuses it for each later
 * message. Show fills in the text, wakes the object and starts a routine that fades it in, holds
 * it, fades it out and puts it back to sleep. ShareText raises a message only after the clipboard
 * took the text.
 */
#include "platform/ui/Toast.h"

#include "platform/anim/Tween.h"
#include "platform/core/Engine.h"
#include "platform/system/System.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

namespace platform {

void Toast::Show(const std::string& message, double seconds) {
  // Toast claims the instance in Awake, so that must have happened by the end of this block: the
  // pointer is read right after it.
  if (!instance) {
    Engine& e = Engine::Get();
    e.BeginConstruction();
    GameObject* root = e.scenes().persistentScene().CreateObject("Toast");
    root->sortingOrder = 1000;
    root->rect.anchorMin = root->rect.anchorMax = {0.5f, 1};
    root->rect.pivot = {0.5f, 1};
    root->rect.position = {0, -80};
    root->rect.size = {440, 64};
    auto* bg = root->AddComponent<Image>();
    bg->color = Color(0.1f, 0.1f, 0.12f, 0.9f);
    bg->raycastTarget = false;
    root->AddComponent<CanvasGroup>()->blocksRaycasts = false;
    GameObject* labelObj = root->CreateChild("Message");
    labelObj->rect.Stretch();
    auto* t = labelObj->AddComponent<Text>();
    t->fontSize = 24;
    t->fit = TextFit::Shrink;  // a long message is drawn smaller, never past the box
    t->fitPadding = 12;
    auto* toast = root->AddComponent<Toast>();
    toast->label = t;
    e.EndConstruction();
  }
  Toast* t = instance;
  t->label->text = message;
  t->gameObject()->SetActive(true);
  // Stops the routine of the message before; otherwise its last step would switch the object off
  // under the new text.
  t->running_.Stop();
  t->running_ = t->StartRoutine(t->ShowRoutine(seconds));
}

bool ShareText(const std::string& text, const std::string& toastMessage) {
  if (!System::SetClipboard(text)) return false;
  Toast::Show(toastMessage);
  return true;
}

Routine Toast::ShowRoutine(double seconds) {
  GameObject* o = gameObject();
  SetAlpha(o, 0);
  // Real time: the message should go away even while game time is paused.
  Tweens::FadeTo(o, 1, 0.15)->SetRealTime(true);
  // The hold starts after the fade-in: 2 seconds asked for means waiting 2.15, then 0.3 more for
  // the fade-out.
  co_await WaitForSecondsRealtime(0.15 + seconds);
  Tweens::FadeTo(o, 0, 0.3)->SetRealTime(true);
  co_await WaitForSecondsRealtime(0.3);
  o->SetActive(false);
}

}  // namespace platform
