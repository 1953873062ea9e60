#include "lobby/online/SearchingCanvas.h"

#include "backend/BackendLog.h"
#include "backend/InternetServices.h"
#include "backend/UserManager.h"
#include "backend/rooms/RoomService.h"
#include "economy/AvatarManager.h"
#include "lobby/CityManager.h"
#include "lobby/online/BotData.h"
#include "lobby/online/MatchmakingBall.h"
#include "platform/app/StateRegistry.h"
#include "platform/core/Engine.h"
#include "platform/ui/Toast.h"
#include "shell/BlockCanvas.h"
#include "shell/LanguageManagerComponent.h"
#include "shell/SoundManager.h"

namespace lobby {

using namespace platform;
using backend::UserManager;


namespace {
Micros WallNow() { return Engine::Get().clock().WallClock(); }
std::string Sprite(int id) {
  return economy::AvatarManager::instance ? economy::AvatarManager::instance->GetSprite(id)
                                          : economy::AvatarManager::PicturePath(id);
}
void Trigger(Animator* a, const char* t) {
  if (a) a->SetTrigger(t);
}
}  // namespace

SearchingCanvas::~SearchingCanvas() {
  if (instance == this) {
    ReleaseInstance();
    StateRegistry::Get().Unregister("searching");
  }
}

void SearchingCanvas::Awake() {
  ClaimInstance();
  StateRegistry::Get().Register("searching", [] {
    nlohmann::json j = nlohmann::json::object();
    if (auto* s = SearchingCanvas::instance) {
      j["foundRealOpponent"] = s->foundRealOpponent;
      j["isSearchingOpen"] = s->open_;
      j["searchShakeDone"] = s->shakeDone;
      j["searchCarouselStopped"] = s->carouselStopped;
      j["searchesEndedWithoutServer"] = s->searchesEndedWithoutServer;
    }
    return j;
  });
}

void SearchingCanvas::ResetCarousel() {
  // The places the scene gave the balls and the panel, taken the first time the screen opens.
  if (ballHomes_.size() != matchmakingBalls.size()) {
    ballHomes_.clear();
    for (MatchmakingBall* b : matchmakingBalls) ballHomes_.push_back(b ? b->gameObject()->rect.position : Vec2{});
    if (findingBallPanel) panelHome_ = findingBallPanel->rect.position;
  }
  for (size_t i = 0; i < matchmakingBalls.size(); ++i) {
    MatchmakingBall* b = matchmakingBalls[i];
    if (!b) continue;
    b->moveBall = true;
    b->stopBall = false;
    b->turnOnBall = false;
    if (b->onBall) b->onBall->SetActive(false);
    if (i < ballHomes_.size()) b->gameObject()->rect.position = ballHomes_[i];
  }
  if (findingBallPanel) findingBallPanel->rect.position = panelHome_;
  shakeDone = false;
  carouselStopped = false;
  substitutedAt = -1;
  shake_.Stop();
}

void SearchingCanvas::PrepareSearch() {
  timer_.Stop();
  ResetCarousel();
  foundRealOpponent = false;
}

void SearchingCanvas::ShowSearching() {
  SetTitleMap();
  ShowCancelButton();
  open_ = true;
  Trigger(animator, "show");
  if (auto* s = shell::SoundManager::instance) s->PlayFindingOpponent();
  if (!links.playingWithFriend || !links.playingWithFriend()) {
    timer_.Stop();
    timer_ = StartRoutine(SubstitutionTimerRoutine());
  }
  if (auto* block = shell::BlockCanvas::instance) block->Unblock();
}

void SearchingCanvas::HideSearching() {
  if (auto* s = shell::SoundManager::instance) s->StopFindingOpponent();
  foundRealOpponent = true;
  timer_.Stop();
  open_ = false;
  Trigger(animator, "hide");
}

void SearchingCanvas::ShowCancelButton() {
  if (cancelButton) cancelButton->SetActive(true);
  if (topLeftThingy) topLeftThingy->SetActive(false);
}

void SearchingCanvas::HideCancelButton() {
  if (links.backNotAllowed) links.backNotAllowed();
  if (cancelButton) cancelButton->SetActive(false);
  if (topLeftThingy) topLeftThingy->SetActive(true);
}

void SearchingCanvas::SetTitleMap() {
  for (GameObject* t : {rsTitle, shTitle, hzTitle, esTitle})
    if (t) t->SetActive(false);
  std::string map = CityManager::instance ? CityManager::instance->currentMap : "";
  GameObject* shown = map == "1" ? shTitle : map == "2" ? hzTitle : map == "3" ? esTitle : map == "4" ? rsTitle : nullptr;
  if (shown) shown->SetActive(true);
}

void SearchingCanvas::SetPlayerImages() {
  int id = UserManager::instance ? UserManager::instance->avatarID : 1;
  if (avatarImage) avatarImage->SetSprite(Sprite(id));
  if (ballImage) ballImage->SetSprite(Sprite(id));
}

void SearchingCanvas::SetEnemyImage(int index) {
  if (enemyImage) enemyImage->SetSprite(Sprite(index));
  if (enemyBall) enemyBall->turnOnBall = true;
}

Routine SearchingCanvas::SubstitutionTimerRoutine() {
  // The details may already have come while the screen was opening: then nothing is substituted.
  startSearchTime = WallNow();
  for (;;) {
    if (foundRealOpponent) co_return;
    if (WallNow() >= startSearchTime + timeToSetAIAsOpponent) {
      Substitute();
      co_return;
    }
    co_await NextFrame{};
  }
}

void SearchingCanvas::Substitute() {
  using backend::rooms::RoomService;
  if (RoomService* rooms = RoomService::Current(); rooms && rooms->InRoom()) rooms->LeaveRoom();
  HideCancelButton();
  // A match for coins exists only once the back end has started it (and taken the fee): without
  // the server there is no match, and nothing is taken.
  auto* net = backend::InternetServices::instance;
  UserManager* u = UserManager::instance;
  CityManager* cm = CityManager::instance;
  if (!net || !u || !cm || !cm->GetCity(cm->currentMap)) return EndWithoutServer();
  Ref<SearchingCanvas> self(this);
  net->InitializeMatch(u->userID, BotPropertySetter::BotData::kBotUserID, cm->currentMap,
                       [self](bool ok, int32_t matchId) {
                         if (SearchingCanvas* s = self.get()) s->HouseMatchStarted(ok, matchId);
                       },
                       backend::InternetServices::NewIdempotencyKey());
}

void SearchingCanvas::HouseMatchStarted(bool ok, int32_t matchId) {
  if (!open_) return;  // the screen went meanwhile
  UserManager* u = UserManager::instance;
  CityManager* cm = CityManager::instance;
  std::optional<backend::City> city = cm ? cm->GetCity(cm->currentMap) : std::nullopt;
  if (!ok || matchId <= 0 || !u || !city) return EndWithoutServer();
  // The back end took the fee; the device mirrors it.
  u->DecreaseCurrencyCount(city->EntryFee);
  substitutedAt = WallNow();
  BotPropertySetter::BotInfo bot;
  if (BotPropertySetter::BotData::instance) bot = BotPropertySetter::BotData::instance->GetInfo();
  else bot = BotPropertySetter::BotData().GetInfo();
  u->SetUpMatch({.mode = backend::FakeOnline,
                 .color = backend::White,
                 .opponent = {bot.alias, bot.avatarId, BotPropertySetter::BotData::kBotUserID},
                 .matchId = matchId,
                 .opponentLoaded = true});
  SetEnemyImage(bot.avatarId);
}

void SearchingCanvas::EndWithoutServer() {
  backend::LogError("no match without the server: the search ends and nothing is taken");
  ++searchesEndedWithoutServer;
  if (auto* lang = shell::LanguageManager::instance; lang && lang->isLoaded()) {
    const std::string& text = lang->GetLanguageFile().Start_Searching_NeedsServer;
    if (!text.empty()) Toast::Show(text, 4);
  }
  if (links.cancel) links.cancel();
  else HideSearching();
}

void SearchingCanvas::StopBallsMovement(float fixAmount) {
  carouselStopped = true;
  if (auto* s = shell::SoundManager::instance) s->StopFindingOpponent();
  for (MatchmakingBall* b : matchmakingBalls)
    if (b) b->moveBall = false;
  MovePanelToCenter(fixAmount);
}

void SearchingCanvas::MovePanelToCenter(float fixAmount) {
  if (findingBallPanel) findingBallPanel->rect.position.x -= fixAmount;
  shake_.Stop();
  shake_ = StartRoutine(ShakeRoutine());
}

Routine SearchingCanvas::ShakeRoutine() {
  if (!findingBallPanel) co_return;
  Vec2 target = findingBallPanel->rect.position;
  target.x += 150;
  const float offsets[] = {-300, 200, -75, 25};
  float t = 0;
  int reached = 0;
  while (reached < 5) {
    co_await NextFrame{};
    Vec2& p = findingBallPanel->rect.position;
    p.x = p.x + (target.x - p.x) * t;
    p.y = p.y + (target.y - p.y) * t;
    t += moveSpeed * float(MicrosToSeconds(Engine::Get().clock().deltaTime()));
    if (t >= 1) {
      p = target;
      t = 0;
      if (reached < 4) target.x += offsets[reached];
      ++reached;
    }
  }
  Trigger(lightAnimator, "show");
  Trigger(ballShadowAnimator, "show");
  Trigger(ballGradientAnimator, "show");
  Trigger(coverBallAnimator, "hide");
  co_await WaitForSeconds(2);
  shakeDone = true;
  if (links.opponentShown) links.opponentShown();
}

}  // namespace lobby
