/*
 * Drives the main menu's windows around one shared record, reached through menu.openWindow, of
 * which window is open. A typical Show method writes that record, plays the click, opens the
 * window's canvas if it exists and turns the dimming on; the matching Hide method undoes this.
 * Start clears what the last match left behind, registers for room callbacks, connects, and then
 * chooses a first-run dialog. The back key's closing goes through HideOpenWindow, whose answer has
 * to be stored as the new record. CancelGame leaves a search by stopping pending routines,
 * resetting the room connection and returning the menu to no open window.
 */
#include "lobby/StartLobbyController.h"

#include <nlohmann/json.hpp>

#include "backend/DataManager.h"
#include "backend/UserManager.h"
#include "lobby/AnalyticsManager.h"
#include "lobby/CityManager.h"
#include "lobby/LocalMatchStarter.h"
#include "lobby/OfflineModeCanvas.h"
#include "lobby/FriendsCanvas.h"
#include "lobby/FriendsManager.h"
#include "lobby/SceneHandler.h"
#include "lobby/online/MatchEvents.h"
#include "lobby/online/SearchingCanvas.h"
#include "lobby/online/SelectCityCanvas.h"
#include "lobby/online/SelectCityFriendsCanvas.h"
#include "backend/rooms/RoomService.h"
#include "platform/app/StateRegistry.h"
#include "platform/core/Engine.h"
#include "platform/storage/StoredSettings.h"
#include "platform/system/Log.h"
#include "progression/BallsContainer.h"
#include "progression/DailyRewardCanvas.h"
#include "progression/LeaderboardCanvas.h"
#include "progression/LowCoinCanvas.h"
#include "progression/ProfileCanvas.h"
#include "shell/AliasCanvas.h"
#include "shell/MarbleTutorialCanvas.h"
#include "shell/QuitCanvas.h"
#include "shell/RateCanvas.h"
#include "shell/SettingsCanvas.h"
#include "shell/SoundManager.h"
#include "shell/StoredKeys.h"
#include "shell/TransparentCanvas.h"
#include "shell/TutorialCanvas.h"
#include "shell/UpdateCanvas.h"

namespace lobby {

using platform::StoredSettings;
namespace keys = shell::keys;

void StartLobbyController::Awake() {
  ClaimInstance();
  // The reporter captures nothing and looks up each singleton whenever it runs, so a manager that
  // does not exist just leaves its keys out of the object.
  platform::StateRegistry::Get().Register("menu", [] {
    nlohmann::json j = nlohmann::json::object();
    if (StartWindowType* w = StartLobbyController::instance ? StartLobbyController::instance->OpenWindow() : nullptr)
      j["currentStartWindow"] = StartWindowTypeName(*w);
    if (backend::UserManager::instance) j["currentMode"] = backend::GameModeName(backend::UserManager::instance->currentMode);
    if (CityManager::instance) {
      j["currentMap"] = CityManager::instance->currentMap;
      j["currentDifficulty"] = CityManager::instance->currentDifficulty;
    }
    return j;
  });
}

void StartLobbyController::OnDestroy() {
  RegisterRoomCallbacks(false);
  createRetry_.Stop();
  // Only the controller that holds the instance clears it and takes the "menu" reporter away; if
  // another one has claimed the instance, its reporter must stay.
  if (instance == this) {
    ReleaseInstance();
    platform::StateRegistry::Get().Unregister("menu");
  }
}

void StartLobbyController::Start() {
  isPlayingWithFriend = false;
  if (menu.turnOffOnlineButton) menu.turnOffOnlineButton();
  if (backend::UserManager::instance) backend::UserManager::instance->ResetMatchValues();
  // Assigned as strings: GCC 12 reports a false -Wrestrict overlap for the char-pointer forms here.
  searchRoomProperty["map"] = std::string(1, '-');
  // Assigning replaces the whole list, so it holds just "map" however often the menu starts.
  searchRoomPropertyLobby.assign(1, std::string("map"));
  // MatchEvents sends the player's details once and then refuses while this flag is set, so it has
  // to be cleared before another opponent can be greeted.
  if (MatchEvents::instance) MatchEvents::instance->sentAvatarID = false;
  // Registered before connecting, so that no result of the connection can arrive while nobody is
  // listening.
  RegisterRoomCallbacks(true);
  ConnectToRoomService();
  RunFirstRunFlow();
}

// All three conditions must hold: the stored flag is not 1 (a missing key reads as 0), the user
// still has the guest alias, and the user number is not -1. Without a UserManager the answer is
// false.
bool StartLobbyController::ShouldShowAlias() const {
  const backend::UserManager* user = backend::UserManager::instance;
  return StoredSettings::Get().GetInt(keys::kAlias, 0) != 1 && user &&
         user->alias == backend::DataManager::guestAlias && user->userID != -1;
}

// Due from the fifth match on: a matchCount of 4 gives false, 5 gives true, until the stored flag
// becomes 1.
bool StartLobbyController::ShouldShowRate() const {
  const backend::UserManager* user = backend::UserManager::instance;
  return user && user->matchCount >= 5 && StoredSettings::Get().GetInt(keys::kRateCanvas, 0) != 1;
}

void StartLobbyController::RunFirstRunFlow() {
  // The tutorial takes precedence, and the alias prompt is not lost by that: HideTutorial asks
  // ShouldShowAlias again when the tutorial closes.
  if (StoredSettings::Get().GetInt(keys::kTutorial, 0) != 1) {
    ShowTutorial();
    if (AnalyticsManager::instance) AnalyticsManager::instance->SendStartTutorialEvent();
  } else if (ShouldShowAlias()) {
    ShowAlias();
  }
  // The rate prompt opens over whichever of the two opened; it is the one the player meets first.
  if (ShouldShowRate()) ShowRateCanvas();
}

// Change the city through here so that both copies agree: GetMapProperty reads the search
// property, while the "menu" state report reads CityManager's.
void StartLobbyController::SetMapProperty(const std::string& id) {
  searchRoomProperty["map"] = id;
  if (CityManager::instance) CityManager::instance->currentMap = id;
}

// Answers "-" when the key is missing, the same value Start stores before a city is chosen.
std::string StartLobbyController::GetMapProperty() const {
  auto it = searchRoomProperty.find("map");
  return it == searchRoomProperty.end() ? std::string("-") : it->second;
}

// Points into the menu's own record, so a write through it is what the back key sees. It is null
// both when the link was never set and when the menu is gone.
StartWindowType* StartLobbyController::OpenWindow() const { return menu.openWindow ? menu.openWindow() : nullptr; }

void StartLobbyController::SetWindow(StartWindowType t) {
  if (StartWindowType* w = OpenWindow()) *w = t;
}

// The caller must store the returned value, because not every Hide method called here writes the
// record itself. An answer equal to `open` means that nothing was closed.
StartWindowType StartLobbyController::HideOpenWindow(StartWindowType open) {
  switch (open) {
    case SelectCity: HideSelectCity(); return Nothing;
    case OfflineMode: HideOfflineMode(); return Nothing;
    case Profile: HideProfile(); return Nothing;
    case Leaderboard: HideLeaderboard(); return Nothing;
    case Settings: HideSettings(); return Nothing;
    case Quit: HideQuit(); return Nothing;
    case Friends: HideFriends(); return Nothing;
    case SelectCityFriends: HideSelectCityFriends(); return Nothing;
    // Qualified because a plain Update inside this class would find the method inherited from the
    // component base, not the enum value.
    case StartWindowType::Update: HideUpdate(); return Nothing;
    // The notice lies over the city window, so closing it uncovers that window instead of the bare
    // menu.
    case LowCoin: HideLowCoin(); return SelectCity;
    // Nothing, Searching, Tutorial and BackNotAllowed end here, which is how a dialog marked
    // BackNotAllowed withstands the back key.
    default: return open;
  }
}

// From LowCoin, the first pass stores SelectCity and the second stores Nothing. From Profile, the
// first pass stores Nothing and the second finds nothing to close.
void StartLobbyController::HideOpenWindows() {
  StartWindowType* w = OpenWindow();
  if (!w) return;
  // At most two deep: the low-coin notice over the city window.
  for (int depth = 0; depth < 2; ++depth) {
    StartWindowType open = *w;
    StartWindowType after = HideOpenWindow(open);
    *w = after;
    // An unchanged value means the window does not close this way; BackNotAllowed, for instance,
    // stops in the first pass and stays open.
    if (after == open) break;
  }
}

void StartLobbyController::ButtonSound2() {
  if (shell::SoundManager::instance) shell::SoundManager::instance->PlayButtonSound2();
}

// All windows share one overlay, so a step from one window to another keeps the screen dim simply
// by not calling this.
void StartLobbyController::Dim(bool on) {
  if (!shell::TransparentCanvas::instance) return;
  if (on)
    shell::TransparentCanvas::instance->ShowTransparent();
  else
    shell::TransparentCanvas::instance->HideTransparent();
}

// Windows of the profile, the leaderboard, friends, the daily reward and the
// low-coin notice come with their own screens; until a screen is in the scene its operations
// keep the menu's bookkeeping (open window, sound, dimming) so the back key stays consistent.

void StartLobbyController::ShowSelectCity() {
  SetWindow(SelectCity);
  ButtonSound2();
  // Opening the city window is what switches the player to online mode; the later steps and the
  // state report read it from UserManager.
  if (backend::UserManager::instance) backend::UserManager::instance->currentMode = backend::Online;
  // Without a city window nobody can pick a city, so "4" is set at once and a search still has a
  // map.
  if (SelectCityCanvas::instance) SelectCityCanvas::instance->ShowSelectCity();
  else SetMapProperty("4");
  if (SearchingCanvas::instance) SearchingCanvas::instance->SetPlayerImages();
  if (progression::BallsContainer::instance) progression::BallsContainer::instance->SetCurrentAsDefault();
  Dim(true);
}

// Leaves the window record alone, as do the Hide methods of the offline, profile, settings and
// leaderboard windows. HideOpenWindow returns the new value for its caller to store; a direct
// caller has to follow up with SetCurrentWindow(Nothing).
void StartLobbyController::HideSelectCity() {
  ButtonSound2();
  if (SelectCityCanvas::instance) SelectCityCanvas::instance->HideSelectCity();
  Dim(false);
}

void StartLobbyController::ShowOfflineMode() {
  SetWindow(OfflineMode);
  ButtonSound2();
  if (progression::BallsContainer::instance) progression::BallsContainer::instance->SetCurrentAsDefault();
  if (OfflineModeCanvas::instance) OfflineModeCanvas::instance->ShowOfflineMode();
  Dim(true);
}

void StartLobbyController::HideOfflineMode() {
  ButtonSound2();
  if (OfflineModeCanvas::instance) OfflineModeCanvas::instance->HideOfflineMode();
  Dim(false);
}

void StartLobbyController::ShowProfile() {
  SetWindow(Profile);
  ButtonSound2();
  if (progression::BallsContainer::instance) progression::BallsContainer::instance->SetCurrentAsDefault();
  if (progression::ProfileCanvas::instance) progression::ProfileCanvas::instance->SetAvatarImage();
  Dim(true);
  // Shown last, so that the avatar image is already set when the profile appears.
  if (progression::ProfileCanvas::instance) progression::ProfileCanvas::instance->ShowProfile();
}

void StartLobbyController::HideProfile() {
  ButtonSound2();
  if (progression::ProfileCanvas::instance) progression::ProfileCanvas::instance->HideProfile();
  Dim(false);
}

void StartLobbyController::ShowSettings() {
  SetWindow(Settings);
  ButtonSound2();
  if (shell::SettingsCanvas::instance) shell::SettingsCanvas::instance->ShowSettings();
  Dim(true);
}

void StartLobbyController::HideSettings() {
  ButtonSound2();
  if (shell::SettingsCanvas::instance) shell::SettingsCanvas::instance->HideSettings();
  Dim(false);
}

void StartLobbyController::ShowLeaderboard() {
  SetWindow(Leaderboard);
  ButtonSound2();
  if (progression::LeaderboardCanvas::instance) progression::LeaderboardCanvas::instance->ShowLeaderboard();
  Dim(true);
}

void StartLobbyController::HideLeaderboard() {
  ButtonSound2();
  if (progression::LeaderboardCanvas::instance) progression::LeaderboardCanvas::instance->HideLeaderboard();
  Dim(false);
}

void StartLobbyController::ShowTutorial() {
  // Recorded as BackNotAllowed and not as Tutorial, so the back key leaves it open and it closes
  // through HideTutorial. The alias, marble tutorial, daily reward and rate dialogs are recorded
  // the same way.
  SetWindow(BackNotAllowed);
  ButtonSound2();
  if (shell::TutorialCanvas::instance) shell::TutorialCanvas::instance->ShowTutorial();
  Dim(true);
}

void StartLobbyController::HideTutorial() {
  SetWindow(Nothing);
  ButtonSound2();
  if (shell::TutorialCanvas::instance) shell::TutorialCanvas::instance->HideTutorial();
  Dim(false);
  // Has to come last: ShowAlias sets BackNotAllowed and turns the dimming on, and the lines above
  // would wipe out both if they ran after it.
  if (ShouldShowAlias()) ShowAlias();
}

void StartLobbyController::ShowAlias() {
  SetWindow(BackNotAllowed);
  ButtonSound2();
  if (shell::AliasCanvas::instance) shell::AliasCanvas::instance->ShowAlias();
  Dim(true);
}

void StartLobbyController::HideAlias() {
  SetWindow(Nothing);
  ButtonSound2();
  if (shell::AliasCanvas::instance) shell::AliasCanvas::instance->HideAlias();
  if (AnalyticsManager::instance) AnalyticsManager::instance->SendDidSetAliasAtStartEvent(false);
  Dim(false);
}

void StartLobbyController::ShowMarbleTutorial() {
  SetWindow(BackNotAllowed);
  ButtonSound2();
  if (shell::MarbleTutorialCanvas::instance) shell::MarbleTutorialCanvas::instance->ShowMarbleTutorial();
  Dim(true);
}

void StartLobbyController::HideMarbleTutorial() {
  SetWindow(Nothing);
  ButtonSound2();
  if (shell::MarbleTutorialCanvas::instance) shell::MarbleTutorialCanvas::instance->HideMarbleTutorial();
  Dim(false);
  // Stored on closing and not on opening, so leaving the game while the tutorial is up does not
  // mark it as seen.
  StoredSettings::Get().SetInt(keys::kMarbleTutorial, 1);
}

void StartLobbyController::ShowDailyReward() {
  SetWindow(BackNotAllowed);
  ButtonSound2();
  if (progression::DailyRewardCanvas::instance) progression::DailyRewardCanvas::instance->ShowDailyReward();
  Dim(true);
}

void StartLobbyController::HideDailyReward() {
  SetWindow(Nothing);
  ButtonSound2();
  if (progression::DailyRewardCanvas::instance) progression::DailyRewardCanvas::instance->HideDailyReward();
  Dim(false);
}

void StartLobbyController::ShowRateCanvas() {
  SetWindow(BackNotAllowed);
  ButtonSound2();
  if (shell::RateCanvas::instance) shell::RateCanvas::instance->ShowRate();
  Dim(true);
}

void StartLobbyController::HideRateCanvas() {
  SetWindow(Nothing);
  ButtonSound2();
  if (shell::RateCanvas::instance) shell::RateCanvas::instance->HideRate();
  Dim(false);
}

void StartLobbyController::ShowQuit() {
  SetWindow(Quit);
  ButtonSound2();
  if (shell::QuitCanvas::instance) shell::QuitCanvas::instance->ShowQuit();
  Dim(true);
}

// Writes Nothing itself, so it can be called directly; when it is reached through HideOpenWindow,
// the caller's store merely repeats the value.
void StartLobbyController::HideQuit() {
  SetWindow(Nothing);
  ButtonSound2();
  if (shell::QuitCanvas::instance) shell::QuitCanvas::instance->HideQuit();
  Dim(false);
}

void StartLobbyController::ShowUpdate() {
  SetWindow(StartWindowType::Update);
  ButtonSound2();
  if (shell::UpdateCanvas::instance) shell::UpdateCanvas::instance->ShowUpdate();
  Dim(true);
}

void StartLobbyController::HideUpdate() {
  SetWindow(Nothing);
  ButtonSound2();
  if (shell::UpdateCanvas::instance) shell::UpdateCanvas::instance->HideUpdate();
  Dim(false);
}

void StartLobbyController::ShowFriends() {
  SetWindow(Friends);
  ButtonSound2();
  if (FriendsCanvas::instance) FriendsCanvas::instance->ShowFriends();
  Dim(true);
}

void StartLobbyController::HideFriends() {
  SetWindow(Nothing);
  ButtonSound2();
  if (FriendsCanvas::instance) FriendsCanvas::instance->HideFriends();
  Dim(false);
}

// From the friends window to the friend's city window: no sound, the dimming stays.
void StartLobbyController::ShowSelectCityFriends(int friendID) {
  SetWindow(SelectCityFriends);
  // Calls the canvas and not this class's HideFriends, which would record Nothing, play the click
  // and turn off the dimming that the next window needs.
  if (FriendsCanvas::instance) FriendsCanvas::instance->HideFriends();
  if (SelectCityFriendsCanvas::instance) SelectCityFriendsCanvas::instance->ShowSelectFriends(friendID);
}

void StartLobbyController::HideSelectCityFriends() {
  // Closing leads to the bare menu, not back to the friends window it was opened from.
  SetWindow(Nothing);
  ButtonSound2();
  if (SelectCityFriendsCanvas::instance) SelectCityFriendsCanvas::instance->HideSelectFriends();
  Dim(false);
}

// Does not dim, because the city window beneath has already done so.
void StartLobbyController::ShowLowCoin() {
  SetWindow(LowCoin);
  ButtonSound2();
  if (progression::LowCoinCanvas::instance) progression::LowCoinCanvas::instance->ShowLowCoinCanvas();
}

// Hands the record back to the city window and leaves the dimming on, since that window still
// needs it.
void StartLobbyController::HideLowCoin() {
  SetWindow(SelectCity);
  ButtonSound2();
  if (progression::LowCoinCanvas::instance) progression::LowCoinCanvas::instance->HideLowCoinCanvas();
}

void StartLobbyController::LoadShopPage() {
  // The shop has no pop-up: an invitation would go unseen (the menu allows them again).
  if (FriendsManager::instance) FriendsManager::instance->shouldReceivePlayRequest = false;
  ButtonSound2();
  if (SceneHandler::instance) SceneHandler::instance->UnloadStartNormalLoadShopAdditive();
}

// The steps that touch managers, the room service and canvases are each guarded, so the menu is
// restored even when there is no room service.
void StartLobbyController::CancelGame() {
  ButtonSound2();
  if (FriendsManager::instance) {
    FriendsManager::instance->shouldReceivePlayRequest = true;
    FriendsManager::instance->ForgetInvitation();  // an answer after this is ignored
  }
  if (backend::UserManager::instance) backend::UserManager::instance->thisTurnColor = backend::NotSet;
  // Both routines are stopped before the room service is touched; otherwise a waiting retry or
  // friend join could enter a room after the player had cancelled.
  createRetry_.Stop();
  joinFriend_.Stop();
  // The pause doubles with each refused creation, so without this the next search could inherit a
  // wait of up to 30 s.
  createRetryPause = 0;
  using backend::rooms::RoomService;
  if (RoomService* rooms = RoomService::Current()) {
    // Leaving returns the client to the master server, which runs the connection sequence again;
    // outside a room the connection is made afresh.
    if (rooms->InRoom()) {
      rooms->LeaveRoom();
    } else {
      rooms->Disconnect();
      rooms->ConnectUsingSettings();
    }
  }
  // Written directly because HideOpenWindow returns Searching unchanged and so cannot close a
  // search.
  SetWindow(Nothing);
  if (menu.turnOffOnlineButton) menu.turnOffOnlineButton();
  if (SearchingCanvas::instance) SearchingCanvas::instance->HideSearching();
  Dim(false);
}

void StartLobbyController::PlayLocalGamePVP() { LocalMatchStarter::PlayLocalGamePVP(); }
void StartLobbyController::PlayLocalGameAI() { LocalMatchStarter::PlayLocalGameAI(); }

}  // namespace lobby
