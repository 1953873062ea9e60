/*
 * Runs one chest of the daily reward window: opening it takes one from the window's shared
 * rewardsLeft and shows the amount from GetLastReward, and the opening that brings the count to
 * zero makes the window show its continue button.
 */
#include "progression/DailyChestItem.h"

#include "economy/DailyRewardManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/Text.h"
#include "progression/DailyRewardCanvas.h"

namespace progression {

void DailyChestItem::OpenChest() {
  DailyRewardCanvas* window = DailyRewardCanvas::instance;
  if (!window || window->rewardsLeft <= 0) return;
  window->rewardsLeft -= 1;
  if (animator) animator->SetTrigger("play");
  int amount = economy::DailyRewardManager::instance ? economy::DailyRewardManager::instance->GetLastReward() : 0;
  if (coinText) coinText->SetText(std::to_string(amount));
  if (window->rewardsLeft <= 0) window->ShowContinueButton();
}

void DailyChestItem::SetDone() {
  if (animator) animator->SetTrigger("done");
  if (button) button->interactable = false;
}

void DailyChestItem::ResetChest() {
  if (animator) animator->Stop();
  // The "done" clip ends at scale 0.92, so the full size is set again by hand.
  gameObject()->rect.scale = {1, 1};
  if (coinText) coinText->SetText("");
  if (button) button->interactable = true;
}

}  // namespace progression
