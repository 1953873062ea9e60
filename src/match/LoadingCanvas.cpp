#include "match/LoadingCanvas.h"

#include <algorithm>
#include <memory>

#include "backend/BackendLog.h"
#include "backend/InternetServices.h"
#include "backend/UserManager.h"
#include "economy/AvatarManager.h"
#include "lobby/CityManager.h"
#include "match/VoidMatchClaim.h"
#include "backend/rooms/RoomService.h"
#include "lobby/online/MatchEvents.h"
#include "platform/ui/Toast.h"
#include "platform/anim/Tween.h"
#include "platform/core/Engine.h"
#include "platform/ui/CanvasGroup.h"
#include "shell/SoundManager.h"

namespace match {

using namespace platform;
using backend::UserManager;

namespace {
shell::SoundManager* Sound() { return shell::SoundManager::instance; }
// Without an AvatarManager the path comes from its static PicturePath, so a picture can still be
// chosen.
std::string Sprite(int id) {
  return economy::AvatarManager::instance ? economy::AvatarManager::instance->GetSprite(id)
                                          : economy::AvatarManager::PicturePath(id);
}
void PopIn(GameObject* o) {
  if (!o) return;
  o->SetActive(true);
  // Starting from a fixed small scale makes the pop look the same whatever scale the object had
  // before.
  o->rect.scale = {0.2f, 0.2f};
  Tweens::ScaleTo(o, {1, 1}, 0.35);
}
}  // namespace

LoadingCanvas::~LoadingCanvas() {
  ReleaseInstance();
}

void LoadingCanvas::Awake() {
  ClaimInstance();
  if (topPanel) topHome_ = topPanel->rect.position;
  if (bottomPanel) bottomHome_ = bottomPanel->rect.position;
  ExposeOperation("ShowPanelsAnimationDone", [this] { ShowPanelsAnimationDone(); });
  ExposeOperation("ShowPlayerAnimationDone", [this] { ShowPlayerAnimationDone(); });
  ExposeOperation("RotateVS", [this] { RotateVS(); });
  ExposeOperation("ShowEnemyAnimationDone", [this] { ShowEnemyAnimationDone(); });
  ExposeOperation("HidePanlesDone", [this] { HidePanlesDone(); });
}

void LoadingCanvas::Start() {
  ShowPanels();
  if (setup) {
    if (playerAvatar) playerAvatar->SetSprite(Sprite(setup->avatarID));
    if (playerName) playerName->SetText(showName ? showName(setup->alias) : setup->alias);
    // The opponent is known before this screen opens (the searching screen showed them): they
    // come on as soon as the introduction reaches them, not after the loading waits.
    const backend::Opponent& o = setup->setup.opponent;
    if (o.avatarID > 0 || !o.nickname.empty()) SetEnemyAvatar(o.avatarID, o.nickname);
  }
  StartRoutine(CheckForGameLoadingDone());
}

void LoadingCanvas::ShowPanels() {
  if (auto* s = Sound()) s->PlayLoadingShowPanels();
  // The two panels slide in from either side while the clip runs: the player's from the side a
  // reader starts on.
  const float from = mirrored ? -560.f : 560.f;
  // With a home x of 0 the top panel starts at -560 and the bottom one at 560; mirrored swaps the
  // two signs.
  if (topPanel) {
    topPanel->rect.position = {topHome_.x - from, topHome_.y};
    Tweens::MoveTo(topPanel, topHome_, 0.4);
  }
  if (bottomPanel) {
    bottomPanel->rect.position = {bottomHome_.x + from, bottomHome_.y};
    Tweens::MoveTo(bottomPanel, bottomHome_, 0.4);
  }
  if (animator) animator->SetTrigger("showpanels");
}

void LoadingCanvas::ShowPanelsAnimationDone() {
  if (auto* s = Sound()) s->PlayLoadingShowPlayer();
  showPanelsAnimationDone = true;
  if (playerAvatar) PopIn(playerAvatar->gameObject());
}

void LoadingCanvas::ShowPlayerAnimationDone() {
  if (auto* s = Sound()) s->PlayLoadingShowVS();
  showPlayerAnimationDone = true;
  PopIn(vsSign);
}

void LoadingCanvas::RotateVS() {
  if (auto* s = Sound()) s->PlayLoadingRotateVS();
  // Raised as the rotation is triggered, not when it ends, so the opponent may appear while the
  // sign is still turning.
  showVSAnimationDone = true;
  if (vsAnimator) vsAnimator->SetTrigger("rotate");
}

void LoadingCanvas::ShowEnemyAnimationDone() {
  // The hiding sound belongs here because the flag below releases the loading routine, which then
  // calls HidePanels.
  if (auto* s = Sound()) s->PlayLoadingHidePanels();
  showEnemyAnimationDone = true;
}

void LoadingCanvas::HidePanlesDone() {
  hideAnimationDone = true;
  // The faded screen stays open for two more seconds; it must not catch the first touches.
  if (auto* g = gameObject()->GetComponent<CanvasGroup>()) g->blocksRaycasts = false;
}

void LoadingCanvas::SetEnemyAvatar(int id, const std::string& alias) {
  if (enemyAvatar) enemyAvatar->SetSprite(Sprite(id));
  if (enemyName) enemyName->SetText(showName ? showName(alias) : alias);
  if (!enemyShown) StartRoutine(ShowEnemyRoutine());  // the stage plays once
}

void LoadingCanvas::ShowEnemy() { StartRoutine(ShowEnemyRoutine()); }

Routine LoadingCanvas::ShowEnemyRoutine() {
  co_await WaitUntil([this] { return showPanelsAnimationDone && showPlayerAnimationDone && showVSAnimationDone; });
  if (enemyShown) co_return;
  enemyShown = true;
  if (auto* s = Sound()) s->PlayLoadingShowPlayer();
  if (enemyAvatar) PopIn(enemyAvatar->gameObject());
  if (enemyName) enemyName->gameObject()->SetActive(true);
  if (animator) animator->SetTrigger("showenemy");
}

void LoadingCanvas::HidePanels() {
  if (topPanel) Tweens::MoveTo(topPanel, {topHome_.x - 560, topHome_.y}, 0.4);
  if (bottomPanel) Tweens::MoveTo(bottomPanel, {bottomHome_.x + 560, bottomHome_.y}, 0.4);
  if (animator) animator->SetTrigger("hidepanel");
}

void LoadingCanvas::InitializeFakeOnlineMatch() {
  // The searching screen started the match with the back end (and mirrored its fee) before the
  // disguise was shown; a match number missing here was never started, and nothing is taken.
  if (setup && setup->setup.matchId <= 0) backend::LogError("a disguised match without a match number");
}

Routine LoadingCanvas::InitializeMatchRoutine(bool sendToOpponent) {
  // The fee is taken once; only the request is repeated, backing off from 0.5 s to 30 s.
  matchNumberAsked_ = true;
  matchNumberKey_ = backend::InternetServices::NewIdempotencyKey();
  const std::string key = matchNumberKey_;
  double pause = 0.5;
  for (;;) {
    auto* net = backend::InternetServices::instance;
    auto* cm = lobby::CityManager::instance;
    if (!net || !UserManager::instance || !cm || !setup) co_return;
    auto answer = std::make_shared<std::pair<int, int>>(-1, 0);
    net->InitializeMatch(setup->userID, setup->setup.opponent.userID, cm->currentMap,
                         [answer](bool ok, int32_t id) { *answer = {ok ? 1 : 0, id}; }, key);
    // The awaited predicate holds a plain pointer: GCC 12 destroys temporaries of a co_await
    // expression twice, which would release a captured shared_ptr early.
    const std::pair<int, int>* seen = answer.get();
    co_await WaitUntil([seen] { return seen->first >= 0; });
    if (answer->first == 1) {
      backend::LogLine("match initialized");
      if (auto* um = UserManager::instance) um->thisTurnMatchId = answer->second;
      if (sendToOpponent)
        if (auto* events = lobby::MatchEvents::instance) events->RE_SetMatchID();
      co_return;
    }
    backend::LogError("failed to initialize match");
    co_await WaitForSecondsRealtime(pause);
    pause = std::min(30.0, pause * 2);
  }
}

void LoadingCanvas::InitializeOnlineMatch() {
  auto* u = UserManager::instance;
  auto* cm = lobby::CityManager::instance;
  if (!u || !cm) return;
  std::optional<backend::City> city = cm->GetCity(cm->currentMap);
  u->DecreaseCurrencyCount(city ? city->EntryFee : 0);
  // Only the room's master client asks for the match number; it sends it on.
  backend::rooms::RoomService* rooms = backend::rooms::RoomService::Current();
  // The fee above is taken on each device, but one request per room keeps both players on the same
  // match id.
  if (rooms && rooms->IsMasterClient()) StartRoutine(InitializeMatchRoutine(true));
}

Routine LoadingCanvas::WaitForOpponentRoutine(bool game) {
  // The other device's loading or game scene; after `opponentWaitSeconds` of unscaled time
  // without it (virtual under the virtual clock), the match is given up and the menu comes back.
  Micros until = Engine::Get().clock().realTime() + SecondsToMicros(opponentWaitSeconds);
  for (;;) {
    auto* u = UserManager::instance;
    if (!u || (game ? u->otherPlayerLoadedGame : u->otherPlayerLoadedLoading)) co_return;
    backend::rooms::RoomService* rooms = backend::rooms::RoomService::Current();
    // A connection that dropped while the server holds the seat is not a departure: the other
    // device's reports arrive with the seat.
    bool opponentGone = !rooms || !rooms->HoldsSeat() || rooms->PlayerCount() < 2;
    if ((opponentGone || Engine::Get().clock().realTime() >= until) && !gaveUp) {
      GiveUp();
      co_return;
    }
    co_await NextFrame{};
  }
}

void LoadingCanvas::GiveUp() {
  gaveUp = true;
  backend::LogError("the opponent did not load the match; back to the menu");
  platform::Toast::Show(opponentLostMessage);
  if (auto* rooms = backend::rooms::RoomService::Current(); rooms && rooms->InRoom()) rooms->LeaveRoom();
  // The match ends before its first move: the back end gives the fee back to the player not to
  // blame for it; the claim learns what this device gets once the room has let it go.
  VoidMatchClaim claim = VoidMatchClaimOfCurrentMatch();
  claim.numberAsked = matchNumberAsked_;
  claim.numberKey = matchNumberKey_;
  ClaimVoidMatchRefund(std::move(claim));
  if (auto* s = Sound()) s->StopGameMusic();
  SceneManager& sm = Engine::Get().scenes();
  if (sm.GetSceneByName("GameScene")) sm.UnloadSceneAsync("GameScene");
  if (returnToMenu) returnToMenu();
}

Routine LoadingCanvas::CheckForGameLoadingDone() {
  backend::GameMode mode = setup ? setup->setup.mode : backend::LocalPVP;
  // A match taken over in play was paid for, numbered and loaded on both devices before.
  const bool resumed = setup && setup->setup.resumed;
  const bool handshake = backend::PlayedInRoom(mode) && !resumed;
  if (mode == backend::FakeOnline) InitializeFakeOnlineMatch();
  if (mode == backend::Online && handshake) InitializeOnlineMatch();
  co_await WaitForSeconds(1);
  SceneManager& sm = Engine::Get().scenes();
  AsyncOperationPtr game = sm.LoadSceneAsync("GameScene", LoadSceneMode::Additive);
  if (handshake) {
    co_await WaitForOpponentRoutine(false);
    if (gaveUp) co_return;
  }
  co_await Until(game);
  if (matchLoaded) matchLoaded();
  if (handshake)
    if (auto* events = lobby::MatchEvents::instance) events->RE_LoadedGameScene();
  co_await WaitForSeconds(2);
  if (!resumed) co_await WaitForOpponentRoutine(true);
  if (gaveUp) co_return;
  if (setup) SetEnemyAvatar(setup->setup.opponent.avatarID, setup->setup.opponent.nickname);
  if (closeMenuScenes) closeMenuScenes();
  co_await WaitUntil([this] { return showEnemyAnimationDone; });
  HidePanels();
  co_await WaitUntil([this] { return hideAnimationDone; });
  startedAt = MicrosToSeconds(Engine::Get().clock().gameTime());
  if (startMatch) startMatch();
}

}  // namespace match
