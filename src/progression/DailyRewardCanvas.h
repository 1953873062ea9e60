#pragma once
// The daily reward: the daily button of the menu (lit when a reward waits, otherwise a countdown
// to the next) and the window of three chests opened one by one. The whole reward is credited
// when the window opens; the back end has credited it when it sent it.
#include <functional>
#include <string>
#include <vector>

#include "platform/anim/Animator.h"
#include "platform/core/Clock.h"
#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"
#include "platform/core/Routine.h"
#include "progression/ScreenLayout.h"

namespace platform {
class Text;
}

namespace progression {

class DailyChestItem;

class DailyRewardCanvas : public platform::Component, public platform::Instance<DailyRewardCanvas> {
 public:

  platform::Animator* animator = nullptr;
  platform::GameObject* continueButton = nullptr;
  platform::GameObject* dailyButtonOff = nullptr;
  platform::GameObject* dailyButtonOn = nullptr;
  platform::Text* timerText = nullptr;
  std::vector<DailyChestItem*> dailyChestItems;
  int rewardsLeft = 0;

  // Set where the menu is built: the menu's coin labels and the menu's HideDailyReward.
  std::function<void()> updateCoinCounts;
  std::function<void()> hideWindow;

  DailyRewardCanvas() { ClaimInstance(); }
  DailyRewardCanvas(const DailyRewardCanvas&) = delete;
  ~DailyRewardCanvas() override;
  void Awake() override;
  void Start() override;
  void Update() override;

  // The daily button's look, and the countdown when no reward waits.
  void UpdateDailyButton();
  void SetDailyButtonOn();
  void SetDailyButtonOff();
  void ShowDailyReward();
  void HideDailyReward();
  void Continue();
  void ShowContinueButton();
  void SetDailyChestsToDone();

  // A duration as "hh:mm:ss": two-digit hours, minutes and seconds, days not shown; a negative
  // duration reads 00:00:00.
  static std::string CountdownText(platform::Micros remaining);

  // What the window asks of the menu around it.
  struct Links {
    std::function<void()> updateCoinCounts;
    std::function<void()> hideWindow;
    std::function<void()> showWindow;  // the menu's ShowDailyReward (its window bookkeeping)
  };
  // The window under `windows`, and the button's two looks in `buttonCell` (a cell of the menu's
  // bottom row).
  static DailyRewardCanvas* Build(platform::GameObject* windows, platform::GameObject* buttonCell, const Mirror& m,
                                  Links links);

 private:
  platform::Routine DailyTimerRoutine();
  platform::RoutineHandle timer;
  bool seenInitialized = false;
};

}  // namespace progression
