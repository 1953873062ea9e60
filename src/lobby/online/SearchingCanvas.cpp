/*
 * Runs the search for an opponent, from the opening of the screen to the signal that the match may
 * start. PrepareSearch must come before ShowSearching, which starts the substitution timer in a
 * random match. If the timer runs out, the search's room is left, a closed one is created, and
 * HouseRoomJoined asks the back end for a match there; a failure on that path ends in
 * EndWithoutServer. Once an opponent is set, StopBallsMovement freezes the carousel and the shake
 * leads to links.opponentShown. Late answers are filtered by open_ and houseRoom_.
 */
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
#include "platform/system/Random.h"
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

// Only the current instance unregisters the state: a screen destroyed after another has taken its
// place must not remove that one's entry.
SearchingCanvas::~SearchingCanvas() {
  if (instance == this) {
    ReleaseInstance();
    StateRegistry::Get().Unregister("searching");
  }
}

void SearchingCanvas::Awake() {
  ClaimInstance();
  // The callback captures nothing and looks the instance up on each call, so it yields an empty
  // object when there is no screen.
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
    // Later resets return to these places, not to where the last search stopped. A null ball still
    // gets an entry, which keeps the indices of both lists in step.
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

// Stops what an earlier search left running. With houseRoom_ empty, a late answer about the old
// room no longer matches in HouseRoomJoined.
void SearchingCanvas::PrepareSearch() {
  timer_.Stop();
  house_.Stop();
  houseRoom_.clear();
  ResetCarousel();
  foundRealOpponent = false;
}

// Does not reset foundRealOpponent, since the opponent's details may arrive between PrepareSearch
// and this call. With no playingWithFriend link the search counts as a random match and gets the
// timer.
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

// Setting foundRealOpponent keeps the timer from substituting anyone, and clearing open_ makes the
// house room's routine and answers give up without a notice.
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
    // Checked before the deadline, so an opponent found in the very frame the 15 seconds run out
    // still wins.
    if (foundRealOpponent) co_return;
    if (WallNow() >= startSearchTime + timeToSetAIAsOpponent) {
      Substitute();
      co_return;
    }
    co_await NextFrame{};
  }
}

// Decides whether a match against the computer can be asked for at all. The city must be in the
// list because HouseMatchStarted needs its entry fee, and the mode changes to FakeOnline only
// after the checks have passed.
void SearchingCanvas::Substitute() {
  using backend::rooms::RoomState;
  HideCancelButton();
  // The computer opponent plays on the server, in a room of its own that the back end seats it
  // in once it has started the match (and taken the fee): without the server there is no match,
  // and nothing is taken.
  backend::rooms::RoomService* rooms = backend::rooms::RoomService::Current();
  UserManager* u = UserManager::instance;
  CityManager* cm = CityManager::instance;
  bool reachable = rooms && rooms->State() != RoomState::NotConnected && rooms->State() != RoomState::Connecting;
  if (!backend::InternetServices::instance || !u || !cm || !cm->GetCity(cm->currentMap) || !reachable)
    return EndWithoutServer();
  // The opponent, and its loading, are the computer's to tell through the room.
  u->SetUpMatch({.mode = backend::FakeOnline, .color = backend::White});
  house_.Stop();
  house_ = StartRoutine(HouseRoomRoutine());
}

Routine SearchingCanvas::HouseRoomRoutine() {
  using backend::rooms::RoomService;
  using backend::rooms::RoomState;
  // The room of the search is left first: a human who joins it now finds nobody and searches on.
  if (RoomService* rooms = RoomService::Current(); rooms && (rooms->InRoom() || rooms->State() == RoomState::Joining))
    rooms->LeaveRoom();
  // Leaving a room takes time, and a new one is requested only from Master or Lobby. The wait is
  // limited to ten seconds, and a lost connection ends it at once.
  const Micros until = Engine::Get().clock().realTime() + 10 * kMicrosPerSecond;
  for (;;) {
    RoomService* rooms = RoomService::Current();
    RoomState state = rooms ? rooms->State() : RoomState::NotConnected;
    if (state == RoomState::Master || state == RoomState::Lobby) break;
    if (state == RoomState::NotConnected || Engine::Get().clock().realTime() >= until) {
      EndWithoutServer();
      co_return;
    }
    co_await NextFrame{};
    if (!open_) co_return;
  }
  // Fetched after the wait, as any of them may have gone in the frames between.
  UserManager* u = UserManager::instance;
  CityManager* cm = CityManager::instance;
  RoomService* rooms = RoomService::Current();
  if (!u || !cm || !rooms) {
    EndWithoutServer();
    co_return;
  }
  // Closed and unlisted: nobody but the house sits down in it.
  backend::rooms::RoomOptions o;
  o.maxPlayers = 2;
  o.isOpen = false;
  o.isVisible = false;
  o.customProperties = {{"map", cm->currentMap}};
  // For user 42 the name looks like "House42-7310"; the random part tells one attempt from the
  // next. It is stored before the request so that the answer has something to match.
  houseRoom_ = "House" + std::to_string(u->userID) + "-" + std::to_string(Random::Range(0, 1000000));
  if (!rooms->CreateRoom(houseRoom_, o)) EndWithoutServer();
}

// False means the room is not this screen's to handle. True is returned even when the match cannot
// be asked for, since the search has then been ended here.
bool SearchingCanvas::HouseRoomJoined(const std::string& name) {
  if (!open_ || houseRoom_.empty() || name != houseRoom_) return false;
  auto* net = backend::InternetServices::instance;
  UserManager* u = UserManager::instance;
  CityManager* cm = CityManager::instance;
  if (!net || !u || !cm) {
    EndWithoutServer();
    return true;
  }
  AskForHouseMatch(backend::InternetServices::NewIdempotencyKey(), 1);
  return true;
}

void SearchingCanvas::AskForHouseMatch(std::string idempotencyKey, int attempt) {
  auto* net = backend::InternetServices::instance;
  UserManager* u = UserManager::instance;
  CityManager* cm = CityManager::instance;
  if (!net || !u || !cm) return EndWithoutServer();
  // The screen may be destroyed before the answer comes, so the callback holds a Ref and checks
  // it.
  Ref<SearchingCanvas> self(this);
  net->StartMatchAnswer(u->userID, BotPropertySetter::BotData::kBotUserID, cm->currentMap,
                        [self, idempotencyKey, attempt](int32_t code, int32_t matchId) {
                          SearchingCanvas* s = self.get();
                          if (!s) return;
                          // Code 0 stands for no answer. Attempts 1 and 2 are then repeated with
                          // the same key; a third silence, like any code other than 200, reaches
                          // HouseMatchStarted as a failure.
                          if (code == 0 && attempt < kHouseStartAttempts && s->open_) {
                            backend::LogError("no answer to the start of the match: asked again");
                            return s->AskForHouseMatch(idempotencyKey, attempt + 1);
                          }
                          s->HouseMatchStarted(code == 200, matchId);
                        },
                        idempotencyKey);
}

// Failures that come while no house room is awaited are ignored.
void SearchingCanvas::HouseRoomFailed() {
  if (open_ && !houseRoom_.empty()) EndWithoutServer();
}

void SearchingCanvas::HouseMatchStarted(bool ok, int32_t matchId) {
  if (!open_) return;  // the screen went meanwhile
  UserManager* u = UserManager::instance;
  CityManager* cm = CityManager::instance;
  std::optional<backend::City> city = cm ? cm->GetCity(cm->currentMap) : std::nullopt;
  if (!ok || matchId <= 0 || !u || !city) return EndWithoutServer();
  // The back end took the fee and seated the computer, whose disguise (its details, as a human
  // opponent's) arrives through the room; the device mirrors the fee.
  u->thisTurnMatchId = matchId;
  u->DecreaseCurrencyCount(city->EntryFee);
  substitutedAt = WallNow();
}

// Clearing houseRoom_ comes first so that later room answers are ignored. The mode returns to
// Online only if Substitute had changed it. With a cancel link, closing the screen is left to that
// link; HideSearching is the fallback.
void SearchingCanvas::EndWithoutServer() {
  backend::LogError("no match without the server: the search ends and nothing is taken");
  house_.Stop();
  houseRoom_.clear();
  if (UserManager* u = UserManager::instance; u && u->currentMode == backend::FakeOnline) u->currentMode = backend::Online;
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

// Shifts the whole panel rather than the ball: with a fixAmount of 12, a ball stopped 12 to the
// right of the middle ends up central.
void SearchingCanvas::MovePanelToCenter(float fixAmount) {
  if (findingBallPanel) findingBallPanel->rect.position.x -= fixAmount;
  shake_.Stop();
  shake_ = StartRoutine(ShakeRoutine());
}

// Swings the panel in five legs around its starting x: +150, -150, +50, -25 and back to 0, since
// 150 and the offsets add up to nothing. Changing one offset would leave the opponent's ball off
// centre. Without a panel it ends at once and opponentShown is not called.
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
    // Moves by a growing share t of the distance left, so each leg speeds up. At moveSpeed 5, t
    // reaches 1 in about 0.2 seconds, and the position then snaps to the target so that no error
    // carries into the next leg.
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
  // Leaves the opponent in view before the lobby is told to go on.
  co_await WaitForSeconds(2);
  shakeDone = true;
  if (links.opponentShown) links.opponentShown();
}

}  // namespace lobby
