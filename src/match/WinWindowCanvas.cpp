#include "match/WinWindowCanvas.h"

#include "lobby/AnalyticsManager.h"
#include "lobby/FriendsManager.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "backend/BackendLog.h"
#include "backend/InternetServices.h"
#include "backend/UserManager.h"
#include "economy/AvatarManager.h"
#include "lobby/CityManager.h"
#include "platform/core/Engine.h"
#include "shared/economy/Rewards.h"

namespace match {

using namespace platform;
using backend::UserManager;

namespace {
std::string Sprite(int id) {
  return economy::AvatarManager::instance ? economy::AvatarManager::instance->GetSprite(id)
                                          : economy::AvatarManager::PicturePath(id);
}
void SetActive(GameObject* o, bool on) {
  if (o) o->SetActive(on);
}
// Panels need not have the same parts: the lose panel has no myReward, for example. A null text is
// skipped here so that the callers need no checks.
void SetText(Text* t, const std::string& s) {
  if (t) t->SetText(s);
}
}  // namespace

int WinWindowCanvas::DrawReward(int prize) { return korvish::economy::DrawReward(prize); }

void WinWindowCanvas::ShowWinWindow() {
  if (animator) animator->SetTrigger("show");
}

void WinWindowCanvas::Initialize(bool isWinner, bool isDraw, bool timedOut) {
  auto* u = UserManager::instance;
  if (!u || !setup) return;
  const backend::MatchSetup& m = setup->setup;
  initialized = true;
  baseCoins = u->currencyCount;
  gameObject()->SetActive(true);
  // Two players on one device: someone always won, so the win panel names the winning colour and
  // player (isWinner then means White won).
  const bool onOneDevice = m.mode == backend::LocalPVP;
  ResultPanel* p = isDraw ? &draw : (isWinner || onOneDevice) ? &win : &lose;
  shownPanel = isDraw ? "draw" : (isWinner || onOneDevice) ? "win" : "lose";
  for (ResultPanel* q : {&win, &lose, &draw}) SetActive(q->panel, q == p);

  if (m.color == backend::White) {
    SetActive(p->myWhite, true);
    SetActive(p->enemyBlack, true);
    SetActive(p->myBlack, false);
    SetActive(p->enemyWhite, false);
    if (p->myWhiteImage) p->myWhiteImage->SetSprite(Sprite(setup->avatarID));
    if (p->enemyBlackImage) p->enemyBlackImage->SetSprite(Sprite(m.opponent.avatarID));
  } else if (m.color == backend::Black) {
    SetActive(p->myBlack, true);
    SetActive(p->enemyWhite, true);
    SetActive(p->myWhite, false);
    SetActive(p->enemyBlack, false);
    if (p->myBlackImage) p->myBlackImage->SetSprite(Sprite(setup->avatarID));
    if (p->enemyWhiteImage) p->enemyWhiteImage->SetSprite(Sprite(m.opponent.avatarID));
  }
  auto shown = [this](const std::string& name) { return showName ? showName(name) : name; };
  SetText(p->myAlias, shown(setup->alias));
  SetText(p->enemyAlias, shown(m.opponent.nickname));
  const bool winnerIsWhite = isWinner;  // on one device
  if (win.title && win.defaultTitle.empty()) win.defaultTitle = win.title->text;
  if (win.title) {
    if (onOneDevice && !isDraw)
      SetText(win.title, winnerIsWhite ? whiteWinsText : blackWinsText);
    else if (!win.defaultTitle.empty())
      SetText(win.title, win.defaultTitle);
  }
  if (p->winnerName) {
    const bool iAmWhite = m.color != backend::Black;
    const std::string& winner = (winnerIsWhite == iAmWhite) ? setup->alias : m.opponent.nickname;
    SetText(p->winnerName, onOneDevice && !isDraw ? shown(winner) : std::string());
  }
  for (ResultPanel* q : {&win, &lose, &draw}) SetText(q->reason, timedOut && q == p ? timeUpText : std::string());

  if (m.mode == backend::Online || m.mode == backend::FakeOnline) {
    std::optional<backend::City> city;
    if (auto* cm = lobby::CityManager::instance) city = cm->GetCity(cm->currentMap);
    int prize = city ? city->Prize : 0;
    for (ResultPanel* q : {&win, &lose, &draw}) SetActive(q->coinPanel, true);
    if (isDraw) {
      int reward = DrawReward(prize);
      SetText(draw.myCoinCount, std::to_string(baseCoins));
      SetText(draw.myReward, std::to_string(reward));
      IncreaseCoinCount(baseCoins, reward, draw.myCoinCount, draw.myReward);
    } else if (isWinner) {
      SetText(win.myCoinCount, std::to_string(baseCoins));
      SetText(win.myReward, std::to_string(prize));
      IncreaseCoinCount(baseCoins, prize, win.myCoinCount, win.myReward);
    } else {
      SetText(lose.myCoinCount, std::to_string(baseCoins));
      IncreaseCoinCount(baseCoins, 0, lose.myCoinCount, nullptr);
    }
    // Each device reports the result with its own key: the back end settles the match once, as
    // its room's record decided it, and answers a later report with the settled match. So each
    // device counts its match (and its win) once the back end has it, the master's or not.
    if (isDraw) SendDrawData();
    else if (isWinner) SendWinData();
    else SendLoseData();
    SendEndMatchEvent();
    return;
  }
  for (ResultPanel* q : {&win, &lose, &draw}) SetActive(q->coinPanel, false);
  if (nextButton) nextButton->interactable = true;
}

void WinWindowCanvas::IncreaseCoinCount(int base, int reward, Text* incCoin, Text* decCoin) {
  shownReward_ = reward;
  countedUp_ = false;
  shownCoins_ = incCoin;
  shownRewardText_ = decCoin;
  StartRoutine(IncreaseCoinCountRoutine(base, reward, incCoin, decCoin));
}

Routine WinWindowCanvas::IncreaseCoinCountRoutine(int base, int reward, Text* incCoin, Text* decCoin) {
  co_await WaitForSeconds(2);
  if (reward == 0) {
    countedUp_ = true;
    if (nextButton) nextButton->interactable = true;
    co_return;
  }
  if (auto* u = UserManager::instance) u->IncreaseCurrencyCount(reward);
  countedUp_ = true;
  float increaseSpeed = float(reward) / 50.0f;
  float finalCoins = float(base + reward);
  float increasingCoin = float(base), decreasingCoin = float(reward);
  for (;;) {
    co_await WaitForSecondsRealtime(0.02);
    increasingCoin += increaseSpeed;
    decreasingCoin -= increaseSpeed;
    SetText(incCoin, std::to_string(int(increasingCoin)));
    SetText(decCoin, std::to_string(int(decreasingCoin)));
    if (increasingCoin >= finalCoins) {
      SetText(incCoin, std::to_string(int(finalCoins)));
      // The count has carried the reward into the coins; the window still says what was won,
      // never "Reward 0" to a winner.
      SetText(decCoin, "+" + std::to_string(reward));
      if (nextButton) nextButton->interactable = true;
      co_return;
    }
  }
}

void WinWindowCanvas::SendWinData() {
  if (setup) Report(setup->userID, true);
}
void WinWindowCanvas::SendLoseData() {
  if (setup) Report(setup->setup.opponent.userID, false);
}
void WinWindowCanvas::SendDrawData() { Report(-1, false); }

void WinWindowCanvas::Report(int winnerID, bool isWin) {
  if (!backend::InternetServices::instance || !UserManager::instance) return;
  StartRoutine(ReportRoutine(winnerID, isWin, backend::InternetServices::NewIdempotencyKey()));
}

Routine WinWindowCanvas::ReportRoutine(int winnerID, bool isWin, std::string key) {
  // A failed report is repeated until it is accepted, backing off from 0.5 s to 30 s; the one
  // idempotency key makes sure a repeat is never counted twice.
  double pause = 0.5;
  std::optional<int32_t> paid;
  for (;;) {
    auto* net = backend::InternetServices::instance;
    // The report goes to the player's record: without one (the app closing) it is not made.
    if (!net || !UserManager::instance) co_return;
    auto answer = std::make_shared<std::pair<int, std::optional<int32_t>>>(-1, std::nullopt);
    net->EndMatchPaid(links.matchNumber ? links.matchNumber() : setup ? setup->setup.matchId : 0, winnerID,
                      [answer](bool done, std::optional<int32_t> reward) { *answer = {done ? 1 : 0, reward}; }, key);
    // A plain pointer in the awaited predicate: GCC 12 destroys co_await temporaries twice.
    const std::pair<int, std::optional<int32_t>>* seen = answer.get();
    co_await WaitUntil([seen] { return seen->first >= 0; });
    if (answer->first == 1) {
      paid = answer->second;
      break;
    }
    backend::LogError("the match result could not be reported; trying again");
    co_await WaitForSecondsRealtime(pause);
    pause = std::min(30.0, pause * 2);
  }
  // The back end may have paid other than the window shows (a draw past the day's allowance gives
  // only the fee back): once the window has credited its figure, the coins follow the back end's.
  if (paid && *paid != shownReward_ && initialized) {
    co_await WaitUntil([this] { return countedUp_; });
    if (auto* um = UserManager::instance) {
      um->IncreaseCurrencyCount(*paid - shownReward_);
      SetText(shownCoins_, std::to_string(um->currencyCount));
    }
    SetText(shownRewardText_, "+" + std::to_string(*paid));
    backend::LogLine("the back end paid " + std::to_string(*paid) + ", not " + std::to_string(shownReward_));
    shownReward_ = *paid;
  }
  if (auto* um = UserManager::instance) {
    um->IncreaseMatchCount();
    if (isWin && lobby::CityManager::instance) um->IncreaseWinCountBasedOnCity(lobby::CityManager::instance->currentMap);
  }
  backend::LogLine("Winner is set");
}

void WinWindowCanvas::SendEndMatchEvent() {
  auto* a = lobby::AnalyticsManager::instance;
  if (!a) return;
  bool friends = lobby::FriendsManager::instance && lobby::FriendsManager::instance->isThisFriendsMatch;
  if (auto opponent = lobby::AnalyticsManager::OpponentOfCurrentMatch(friends)) a->SendFinishedMatchEvent(*opponent);
}

void WinWindowCanvas::ContinueToMainMenu() {
  if (links.continueToMenu) links.continueToMenu();
}

}  // namespace match
