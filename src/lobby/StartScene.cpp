/*
 * Holds the menu's visible state and turns back presses into window changes. Update polls the key
 * each frame, and OnBackKey picks an action from currentStartWindow, lets StartLobbyController
 * carry it out, and records the window that is left. The controller changes the same record
 * through a callback. The remaining methods fill the coin labels, swap the on and off looks of the
 * buttons and fade the menu; elements that were not set are skipped.
 */
#include "lobby/StartScene.h"

#include <string>

#include "backend/UserManager.h"
#include "lobby/StartLobbyController.h"
#include "platform/anim/Tween.h"
#include "platform/core/Engine.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Input.h"
#include "platform/ui/Text.h"
#include "shell/SoundManager.h"

namespace lobby {

StartScene* StartScene::instance = nullptr;

const char* StartWindowTypeName(StartWindowType t) {
  switch (t) {
    case Nothing: return "Nothing";
    case Searching: return "Searching";
    case SelectCity: return "SelectCity";
    case OfflineMode: return "OfflineMode";
    case Profile: return "Profile";
    case Leaderboard: return "Leaderboard";
    case Settings: return "Settings";
    case Tutorial: return "Tutorial";
    case BackNotAllowed: return "BackNotAllowed";
    case Quit: return "Quit";
    case Friends: return "Friends";
    case SelectCityFriends: return "SelectCityFriends";
    case StartWindowType::Update: return "Update";
    case LowCoin: return "LowCoin";
  }
  return "Nothing";
}

void StartScene::Awake() { instance = this; }

void StartScene::OnDestroy() {
  // A newer scene object may already have taken the pointer in its Awake, and it must keep it.
  if (instance == this) instance = nullptr;
}

void StartScene::Start() {
  // Clears any window recorded earlier, so a dialog opened at start keeps its record only if it
  // opens after this line.
  currentStartWindow = Nothing;
  UpdateCoinCounts();
}

void StartScene::Update() {
  if (platform::Engine::Get().input().GetBackKeyDown()) OnBackKey();
}

void StartScene::OnBackKey() {
  StartLobbyController* lobby = StartLobbyController::instance;
  // Without a controller nothing can be closed, so the record stays as it is too.
  if (!lobby) return;
  // The record is written after each call because some Hide methods leave it alone. From LowCoin,
  // one press gives SelectCity, the next Nothing, and a third opens the quit dialog.
  switch (currentStartWindow) {
    case Nothing:
      lobby->ShowQuit();
      currentStartWindow = Quit;
      break;
    case Searching:
      lobby->CancelGame();
      currentStartWindow = Nothing;
      break;
    case SelectCity:
      lobby->HideSelectCity();
      currentStartWindow = Nothing;
      break;
    case OfflineMode:
      lobby->HideOfflineMode();
      currentStartWindow = Nothing;
      break;
    case Profile:
      lobby->HideProfile();
      currentStartWindow = Nothing;
      break;
    case Leaderboard:
      lobby->HideLeaderboard();
      currentStartWindow = Nothing;
      break;
    case Settings:
      lobby->HideSettings();
      currentStartWindow = Nothing;
      break;
    case Tutorial:
    case BackNotAllowed:
      break;
    case Quit:
      lobby->HideQuit();
      currentStartWindow = Nothing;
      break;
    case Friends:
      lobby->HideFriends();
      currentStartWindow = Nothing;
      break;
    case SelectCityFriends:
      lobby->HideSelectCityFriends();
      currentStartWindow = Nothing;
      break;
    // Qualified because Update alone names this class's method here.
    case StartWindowType::Update:
      lobby->HideUpdate();
      currentStartWindow = Nothing;
      break;
    case LowCoin:
      lobby->HideLowCoin();
      currentStartWindow = SelectCity;
      break;
  }
}

void StartScene::UpdateCoinCounts() {
  // Shows 0 when there is no user manager. The labels hold plain text, so call this again after
  // the balance changes.
  std::string coins = std::to_string(backend::UserManager::instance ? backend::UserManager::instance->currencyCount : 0);
  for (platform::Text* t : {coinCountMain, coinCountSearching, coinCountSelect})
    if (t) t->text = coins;
}

void StartScene::ShowOnlineButtonOn(bool state) {
  if (onlineButtonOn) onlineButtonOn->SetActive(state);
}

void StartScene::ShowOnlineButtonOff(bool state) {
  if (onlineButtonOff) onlineButtonOff->SetActive(state);
}

// Each look is its own object, so both are switched together to leave exactly one visible. The
// friends button goes off along with the online one.
void StartScene::TurnOffOnlineButton() {
  ShowOnlineButtonOff(true);
  ShowOnlineButtonOn(false);
  TurnOffFriendsButton();
}

void StartScene::TurnOnOnlineButton() {
  ShowOnlineButtonOn(true);
  ShowOnlineButtonOff(false);
  // Friends need the push service, which this build does not start yet.
  TurnOffFriendsButton();
  if (shell::SoundManager::instance) shell::SoundManager::instance->PlayOnlineOnSound();
}

void StartScene::TurnOnFriendsButton() {
  if (friendsButtonOn) friendsButtonOn->SetActive(true);
  if (friendsButtonOff) friendsButtonOff->SetActive(false);
}

void StartScene::TurnOffFriendsButton() {
  if (friendsButtonOn) friendsButtonOn->SetActive(false);
  if (friendsButtonOff) friendsButtonOff->SetActive(true);
}

// Both fades use this time, 0.3 s by default like SceneHandler's sceneFadeTime. SceneHandler
// unloads the start scene after its own wait, so a longer fade here would be cut short.
float StartScene::FadeTime() const { return fadeTimeFallback; }

void StartScene::HideContent() {
  // Only starts the tween and returns at once; a caller that needs the menu gone must wait.
  if (canvasGroup) platform::Tweens::FadeTo(canvasGroup->gameObject(), 0, FadeTime());
}

void StartScene::ShowContent() {
  if (canvasGroup) platform::Tweens::FadeTo(canvasGroup->gameObject(), 1, FadeTime());
}

void StartScene::PlayButtonSound3() {
  if (shell::SoundManager::instance) shell::SoundManager::instance->PlayButtonSound3();
}

}  // namespace lobby
