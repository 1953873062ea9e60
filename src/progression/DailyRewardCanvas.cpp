/*
 * Drives the daily reward: the menu button that is lit or counts down, and the window of three
 * chests. UpdateDailyButton decides the button's look from the state in DailyRewardManager; Start,
 * Update, Continue and the back end's answer all go through it. With no reward waiting it starts a
 * countdown routine, which asks the back end when the time is up, gives the answer to the manager
 * and has the button decided again. Opening the window credits the whole reward and clears the
 * eligible flag, so Continue finds no reward waiting and returns to the countdown.
 */
#include "progression/DailyRewardCanvas.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "backend/InternetServices.h"
#include "backend/UserManager.h"
#include "economy/DailyRewardManager.h"
#include "platform/app/StateRegistry.h"
#include "platform/core/Engine.h"
#include "platform/ui/Build.h"
#include "platform/ui/Button.h"
#include "platform/ui/Text.h"
#include "progression/DailyChestItem.h"
#include "shell/LanguageFillers.h"
#include "shell/MenuStyle.h"

namespace progression {

using namespace platform;
namespace st = shell::style;
using economy::DailyRewardManager;

DailyRewardCanvas::~DailyRewardCanvas() {
  // When another canvas holds the instance, the registry entry is left alone, because the entry
  // reports on whichever canvas is the instance.
  if (instance == this) {
    ReleaseInstance();
    StateRegistry::Get().Unregister("dailyReward");
  }
}

void DailyRewardCanvas::Awake() {
  ClaimInstance();
  // The function captures nothing and looks up both instances at each call, so the entry holds no
  // pointer to a destroyed canvas. Values whose object is missing are left out of the JSON.
  StateRegistry::Get().Register("dailyReward", [] {
    nlohmann::json j = nlohmann::json::object();
    if (DailyRewardManager* d = DailyRewardManager::instance) {
      j["isEligible"] = d->isEligible;
      j["dailyInitialized"] = d->isInitialized;
    }
    if (DailyRewardCanvas* c = DailyRewardCanvas::instance) {
      j["rewardsLeft"] = c->rewardsLeft;
      j["dailyButtonOn"] = c->dailyButtonOn && c->dailyButtonOn->activeSelf();
      if (c->timerText) j["dailyTimerText"] = c->timerText->text;
    }
    return j;
  });
}

void DailyRewardCanvas::Start() { UpdateDailyButton(); }

void DailyRewardCanvas::Update() {
  // The start-up answer may arrive after the menu opened: the button follows it then.
  DailyRewardManager* d = DailyRewardManager::instance;
  bool initialized = d && d->GetIsInitialized();
  // Acts once, on the change to initialized: UpdateDailyButton sets seenInitialized, so later
  // frames do not stop and restart the running countdown.
  if (initialized && !seenInitialized) UpdateDailyButton();
}

std::string DailyRewardCanvas::CountdownText(Micros remaining) {
  if (remaining < 0) remaining = 0;
  // The division drops fractions of a second. For 90061 seconds (a day, an hour, a minute and a
  // second) the hours are 25 % 24 = 1, the minutes 1501 % 60 = 1 and the seconds 1, giving
  // "01:01:01"; exactly 24 hours reads "00:00:00".
  int64_t seconds = remaining / kMicrosPerSecond;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>((seconds / 3600) % 24),
                static_cast<int>((seconds / 60) % 60), static_cast<int>(seconds % 60));
  return buf;
}

void DailyRewardCanvas::UpdateDailyButton() {
  DailyRewardManager* d = DailyRewardManager::instance;
  seenInitialized = d && d->GetIsInitialized();
  // Stopped ahead of every branch, so a lit button leaves no old countdown running and two
  // routines never write the same label.
  timer.Stop();
  // Before the manager is initialized there is no time to count from, so the button is unlit
  // without a countdown. Update comes back here once the manager is ready.
  if (!d || !d->GetIsInitialized()) {
    SetDailyButtonOff();
    return;
  }
  if (d->GetIsEligible()) {
    SetDailyButtonOn();
    return;
  }
  SetDailyButtonOff();
  timer = StartRoutine(DailyTimerRoutine());
}

Routine DailyRewardCanvas::DailyTimerRoutine() {
  DailyRewardManager* d = DailyRewardManager::instance;
  if (!d) co_return;
  Micros due = d->GetLastTime() + d->GetTimeInterval();
  // This value feeds only the label and drops by one second per pass. The end of the loop is
  // decided by the wall clock against the due time, so the request is not sent early.
  Micros remaining = due - Engine::Get().clock().WallClock();
  for (;;) {
    // The wait comes first, so even a due time already past costs one second before the request.
    // That also spaces out the requests when an answer brings another past due time.
    co_await WaitForSeconds(1);
    if (timerText) timerText->SetText(CountdownText(remaining));
    remaining -= kMicrosPerSecond;
    if (Engine::Get().clock().WallClock() >= due) break;
  }
  backend::InternetServices* net = backend::InternetServices::instance;
  backend::UserManager* user = backend::UserManager::instance;
  if (!net || !user) co_return;
  // The answer may come after this canvas is gone, so the callback captures nothing and looks up
  // the instances again. The manager must take the new state before the button is updated, since
  // UpdateDailyButton reads it from there.
  net->GetDailyReward(user->userID, [](bool ok, std::optional<std::vector<int32_t>> rewards, int64_t time) {
    if (!ok) return;
    if (DailyRewardManager::instance) DailyRewardManager::instance->Initialize(rewards, time);
    if (!DailyRewardCanvas::instance) return;
    // An answer without amounts (another device collected meanwhile) counts down again.
    DailyRewardCanvas::instance->UpdateDailyButton();
  });
}

void DailyRewardCanvas::SetDailyButtonOn() {
  if (dailyButtonOn) dailyButtonOn->SetActive(true);
  if (dailyButtonOff) dailyButtonOff->SetActive(false);
}

void DailyRewardCanvas::SetDailyButtonOff() {
  if (dailyButtonOn) dailyButtonOn->SetActive(false);
  if (dailyButtonOff) dailyButtonOff->SetActive(true);
}

void DailyRewardCanvas::ShowDailyReward() {
  DailyRewardManager* d = DailyRewardManager::instance;
  // Only a waiting reward is credited: a second opening must not pay it again.
  if (d && d->GetIsEligible()) {
    d->SetIsEligible(false);
    if (backend::UserManager::instance) backend::UserManager::instance->IncreaseCurrencyCount(d->totalReward);
  }
  if (continueButton) continueButton->SetActive(false);
  // Equals the number of chests Build creates; the two must change together.
  rewardsLeft = 3;
  for (DailyChestItem* chest : dailyChestItems) chest->ResetChest();
  if (animator) animator->SetTrigger("show");
}

void DailyRewardCanvas::HideDailyReward() {
  if (animator) animator->SetTrigger("hide");
}

void DailyRewardCanvas::ShowContinueButton() {
  SetDailyChestsToDone();
  if (continueButton) continueButton->SetActive(true);
}

void DailyRewardCanvas::SetDailyChestsToDone() {
  for (DailyChestItem* chest : dailyChestItems) chest->SetDone();
}

// The credit itself was made in ShowDailyReward; here the coin labels are refreshed and the
// button, with the eligible flag now cleared, goes over to the countdown before the window closes.
void DailyRewardCanvas::Continue() {
  if (updateCoinCounts) updateCoinCounts();
  UpdateDailyButton();
  if (hideWindow) hideWindow();
}

// ---- the builder ------------------------------------------------------------------------------

namespace {

using st::Caption;

void AddChestClips(Animator* a) {
  AnimationClip play;
  play.name = "play";
  // The two tracks meet at 0.12 s: the chest grows to 1.18 and is back at its normal size at 0.24
  // s. The "done" clip instead ends at 0.92, so an opened chest stays slightly smaller.
  play.tracks.push_back({TweenProperty::Scale, 0, 0.12f, {1, 1}, {1.18f, 1.18f}, false});
  play.tracks.push_back({TweenProperty::Scale, 0.12f, 0.12f, {1.18f, 1.18f}, {1, 1}, false});
  AnimationClip done;
  done.name = "done";
  done.tracks.push_back({TweenProperty::Scale, 0, 0.15f, {1, 1}, {0.92f, 0.92f}, true});
  a->AddClip(play);
  a->AddClip(done);
}

}  // namespace

DailyRewardCanvas* DailyRewardCanvas::Build(GameObject* windows, GameObject* buttonCell, const Mirror& m,
                                            Links callbacks) {
  GameObject* w = st::Window(windows, "DailyRewardCanvas", st::PanelKind::Large, "Daily_Title", {490, 560});
  auto* c = w->parent()->AddComponent<DailyRewardCanvas>();
  c->animator = w->GetComponent<Animator>();
  c->updateCoinCounts = callbacks.updateCoinCounts;
  c->hideWindow = callbacks.hideWindow;
  GameObject* body = st::Content(w);
  st::Body(body, "Daily_Desc", {0.5f, 0}, {0, 18}, {420, 70}, 19);
  for (int i = 1; i <= 3; ++i) {
    // Gives -140, 0 and 140 for chests 1 to 3, passed through the mirror so that the first chest
    // stays at the start side of the layout.
    float x = MirrorX(m, -140.f + (i - 1) * 140.f);
    GameObject* cell = ui::Node(body, "Chest_" + std::to_string(i), {0.5f, 0}, {x, 104}, {128, 190});
    auto* chest = cell->AddComponent<DailyChestItem>();
    chest->animator = cell->AddComponent<Animator>();
    AddChestClips(chest->animator);
    Button* b = ui::MakeButton(cell, "OpenChest_" + std::to_string(i), "", {0.5f, 0}, {0, 0}, {120, 120},
                               Color::White(), [chest] { chest->OpenChest(); });
    b->GetComponent<Image>()->SetSprite("UI/button_round_gold");
    st::Picture(b->gameObject(), "ChestIcon", "Icons/gift", {0.5f, 0.5f}, {0, 0}, {72, 72});
    chest->button = b;
    GameObject* coins = ui::Node(cell, "ChestCoins", {0.5f, 1}, {0, -6}, {124, 50});
    ui::AddImage(coins, Color::White(), "UI/coin_pill")->raycastTarget = false;
    chest->coinText = Caption(coins, "CoinText", {0.5f, 0.5f}, m.P({14, 0}), {90, 40}, 22, st::kOnDark);
    chest->coinText->gameObject()->AddComponent<shell::DynamicText>();
    GameObject* icon = ui::Node(coins, "CoinIcon", m.A({0, 0.5f}), m.P({-4, 0}), {42, 42});
    icon->rect.pivot = m.A({0, 0.5f});
    ui::AddImage(icon, Color::White(), "Icons/coin")->raycastTarget = false;
    c->dailyChestItems.push_back(chest);
  }
  auto* cont = st::FaceButton(body, "Continue", "Daily_NextButton", st::ButtonKind::Primary, {0.5f, 1}, {0, -30},
                              {260, 76}, [c] { c->Continue(); }, 26);
  c->continueButton = cont->gameObject();
  c->continueButton->SetActive(false);

  // The daily button: the lit look opens the window; the other shows the time to the next reward.
  if (buttonCell) {
    // Without a cell these objects are not built and their pointers stay null, which is why the
    // button setters, the countdown and the registered state test them.
    std::function<void()> show = callbacks.showWindow;
    GameObject* on = ui::Fill(buttonCell, "DailyButtonOn");
    st::IconButton(on, "ShowDailyReward", "Icons/gift", {0.5f, 0}, {0, 0}, 78, [show] {
      if (show) show();
    }, true);
    Caption(on, "Main_DailyGet", {0.5f, 1}, {0, 0}, {buttonCell->rect.size.x - 4, 36}, 15, st::kGold);
    c->dailyButtonOn = on;
    GameObject* off = ui::Fill(buttonCell, "DailyButtonOff");
    c->dailyButtonOff = off;
    Button* ob = st::IconButton(off, "DailyButtonOffLook", "Icons/gift", {0.5f, 0}, {0, 0}, 78, {}, false);
    ob->interactable = false;
    // Until a countdown runs the label reads as the button's caption from the language file.
    c->timerText = Caption(off, "Main_Daily", {0.5f, 1}, {0, 0}, {buttonCell->rect.size.x - 4, 36}, 15, st::kOnDark);
    c->timerText->gameObject()->AddComponent<shell::DynamicText>();
    // Begins unlit; Start then sets the look that fits the manager's state.
    on->SetActive(false);
  }
  return c;
}

}  // namespace progression
