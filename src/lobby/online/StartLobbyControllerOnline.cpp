// The lobby controller's online side: the connection sequence to the room service, random
// matches (join a random room of the city or create one), the friend room, colours, the details
// exchange, and the hand-over to the loading scene.
#include <memory>

#include "backend/BackendLog.h"
#include "backend/InternetServices.h"
#include "backend/UserManager.h"
#include "backend/rooms/RoomClient.h"
#include "backend/rooms/RoomService.h"
#include "lobby/CityManager.h"
#include "lobby/FriendsCanvas.h"
#include "lobby/FriendsManager.h"
#include "lobby/SceneHandler.h"
#include "lobby/StartLobbyController.h"
#include "lobby/online/MatchEvents.h"
#include "lobby/online/SearchingCanvas.h"
#include "lobby/online/SelectCityCanvas.h"
#include "platform/app/BuildSettings.h"
#include "platform/core/Engine.h"
#include "platform/storage/DeviceId.h"
#include "platform/system/Random.h"
#include "platform/system/System.h"
#include "shell/BlockCanvas.h"
#include "shell/SoundManager.h"

namespace lobby {

using namespace platform;
using backend::UserManager;
using backend::rooms::RoomOptions;
using backend::rooms::RoomService;

namespace {
// Asked for anew at each use, also in late callbacks and routines, instead of being kept; the
// result can be null, so callers test it.
RoomService* Rooms() { return RoomService::Current(); }
FriendsManager* FriendFlags() { return FriendsManager::instance; }

// A version text read as a decimal number; false when it is not one.
bool VersionNumber(const std::string& text, double& out) {
  // Needed because strtod on an empty text stops at once on the final zero, which would pass the
  // test below as the number 0. That test demands that the whole text was read: "1.25" gives 1.25,
  // while "1.2.3" stops at its second point and is refused.
  if (text.empty()) return false;
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return end && *end == '\0';
}
}  // namespace

// The flag makes repeated calls harmless: the controller is added once and removed only if it was
// added. Without a room service the flag keeps its value, so a later call can still register.
void StartLobbyController::RegisterRoomCallbacks(bool on) {
  RoomService* rooms = Rooms();
  if (!rooms) return;
  if (on && !roomCallbacksRegistered_) rooms->AddCallbackTarget(this);
  if (!on && roomCallbacksRegistered_) rooms->RemoveCallbackTarget(this);
  roomCallbacksRegistered_ = on;
}

// Goes on only as far as needed: a live connection just turns the online button on, an address
// already known is used again, and only otherwise is the back end asked for one. The connection
// itself is reported later through OnConnectedToMaster.
void StartLobbyController::ConnectToRoomService() {
  RoomService* rooms = Rooms();
  MatchEvents* events = MatchEvents::instance;
  if (!rooms || !events) return;
  if (rooms->IsConnected()) {
    if (menu.turnOnOnlineButton) menu.turnOnOnlineButton();
    return;
  }
  // An attempt under way is left to finish; a second call must not start another beside it.
  if (rooms->State() == backend::rooms::RoomState::Connecting) return;
  if (!events->serverIP.empty()) {
    ConnectWithServerIP(events->serverIP);
    return;
  }
  auto* net = backend::InternetServices::instance;
  if (!net) return;
  Ref<StartLobbyController> self(this);
  net->GetServerIP([self](bool ok, std::optional<std::string> ip) {
    StartLobbyController* c = self.get();
    if (!ok || !ip || ip->empty()) {
      backend::LogError("Could not get server IP!");
      return;
    }
    // Stored even if the controller has gone in the meantime, so the next one connects without
    // asking again.
    if (MatchEvents::instance) MatchEvents::instance->SetServerIP(*ip);
    if (c) c->ConnectWithServerIP(*ip);
  });
}

void StartLobbyController::ConnectWithServerIP(const std::string& ip) {
  RoomService* rooms = Rooms();
  if (!rooms) return;
  const BuildSettings& b = BuildSettings::Current();
  // Starts from the service's current endpoint and changes a copy. It is handed back only after
  // the address was understood, so a bad address leaves the service's settings as they were.
  backend::rooms::RoomEndpoint ep = rooms->Endpoint();
  std::string error;
  if (!backend::rooms::RoomEndpointFromServerIP(ip, b.roomServiceAddress, b.BaseAddress(), ep, error)) {
    backend::LogError(error);
    return;
  }
  ep.deviceId = DeviceId::Get();
  ep.caFile = b.caFile;
  rooms->SetEndpoint(ep);
  rooms->ConnectUsingSettings();
}

void StartLobbyController::OnConnectedToMaster() {
  // Cleared for each new connection, before the sequence that can lead to a match.
  if (MatchEvents::instance) MatchEvents::instance->sentAvatarID = false;
  RunMasterSequence();
}

// A chain in which each request starts only from the successful reply to the one before: version,
// then cities, then friends. A failed version or city request ends it with the online button not
// turned on here. The button waits for the city list because JoinRoom cannot start a search
// without one.
void StartLobbyController::RunMasterSequence() {
  UserManager* u = UserManager::instance;
  auto* net = backend::InternetServices::instance;
  if (!u || u->userID == -1 || !net) return;
  Ref<StartLobbyController> self(this);
  net->GetAppVersion([self](bool ok, std::optional<std::string> version) {
    if (!self.get()) return;
    if (!ok || !version) {
      backend::LogError("Failed to get version");
      return;
    }
    double published = 0, installed = 0;
    if (!VersionNumber(*version, published) || !VersionNumber(System::AppVersion(), installed)) {
      backend::LogError("Failed to get version");
      return;
    }
    // Compared as numbers: published 1.3 against installed 1.2 shows the update and ends the
    // sequence, while an equal or newer installed version goes on.
    if (published > installed) {
      self->ShowUpdate();
      backend::LogLine("Not the latest version");
      return;
    }
    // Looked up again, since the services may have gone while the version was on its way.
    auto* net2 = backend::InternetServices::instance;
    if (!net2) return;
    net2->GetCities([self](bool ok2, std::optional<std::vector<backend::City>> list) {
      StartLobbyController* c = self.get();
      if (!c || !ok2 || !list) return;
      // The list has to be stored before the city window writes its texts from it.
      if (CityManager::instance) CityManager::instance->SetCities(*list);
      if (SelectCityCanvas::instance) SelectCityCanvas::instance->SetCitiesTexts();
      if (c->menu.turnOnOnlineButton) c->menu.turnOnOnlineButton();
      if (RoomService* rooms = Rooms(); rooms && !rooms->InLobby()) rooms->JoinLobby();
      if (auto* net3 = backend::InternetServices::instance)
        net3->GetFriends([](bool ok3, std::optional<std::vector<backend::FriendData>> friends) {
          if (!ok3 || !friends) {
            backend::LogError("Failed to get friends");
            return;
          }
          // The friends window's rows and the badge of waiting requests.
          if (FriendsCanvas::instance) FriendsCanvas::instance->Initialize(*friends);
        });
    });
  });
}

// Both refusals, no city and too few coins, come before anything on screen changes. The fee is
// only compared here, not taken: 500 coins are enough for a fee of 500, and 499 show the low-coin
// notice.
void StartLobbyController::JoinRoom() {
  UserManager* u = UserManager::instance;
  CityManager* cm = CityManager::instance;
  std::optional<backend::City> city = cm ? cm->GetCity(cm->currentMap) : std::nullopt;
  if (!u || !city) {
    backend::LogError("no city list: the search cannot start");
    return;
  }
  if (u->currencyCount < city->EntryFee) {
    ShowLowCoin();
    return;
  }
  if (auto* block = shell::BlockCanvas::instance) block->Block();
  ButtonSound2();
  if (SelectCityCanvas::instance) SelectCityCanvas::instance->HideSelectCity();
  // Comes before the room request: it prepares the search and clears isPlayingWithFriend, which
  // OnJoinedRoom reads when the room answers.
  ShowSearching();
  // A refused or impossible request is only logged, and the searching screen stays up.
  if (RoomService* rooms = Rooms(); !rooms || !rooms->JoinRandomRoom(searchRoomProperty, roomSize))
    backend::LogError("the room service is not reachable; searching goes on without it");
  if (auto* f = FriendFlags()) f->isThisFriendsMatch = false;
}

// The room carries the same searchRoomProperty that JoinRoom searches by, so the next player
// searching with equal properties can be matched to it.
void StartLobbyController::CreateRoom() {
  RoomOptions o;
  o.maxPlayers = roomSize;
  o.customProperties = searchRoomProperty;
  o.lobbyProperties = searchRoomPropertyLobby;
  // The number is random, so two players can draw the same name; OnCreateRoomFailed then leads to
  // another draw.
  std::string name = "Room" + std::to_string(Random::Range(0, 10000));
  if (RoomService* rooms = Rooms()) rooms->CreateRoom(name, o);
  if (auto* f = FriendFlags()) f->isThisFriendsMatch = false;
}

// The room is named after its creator, and the invited player builds the same name from the
// inviter's id: user 42 creates "Fr42", and JoinRoomFriend(42) asks for "Fr42". The city goes
// along as "map", which the guest checks in OnJoinedRoom.
void StartLobbyController::CreateRoomForFriend(const std::string& city) {
  UserManager* u = UserManager::instance;
  if (u) u->currentMode = backend::Online;
  isPlayingWithFriend = true;
  RoomOptions o;
  o.maxPlayers = roomSize;
  // Not listed in the lobby: nobody finds the room by its city, only by its name.
  o.customProperties = {{"map", city}};
  if (RoomService* rooms = Rooms(); rooms && u) rooms->CreateRoom("Fr" + std::to_string(u->userID), o);
  if (auto* f = FriendFlags()) f->isThisFriendsMatch = true;
}

void StartLobbyController::JoinRoomFriend(int32_t otherFriendID) {
  // Ends a join still in its short wait, so that two acceptances do not both ask for a room.
  joinFriend_.Stop();
  joinFriend_ = StartRoutine(JoinRoomFriendRoutine(otherFriendID));
}

Routine StartLobbyController::JoinRoomFriendRoutine(int32_t otherFriendID) {
  if (auto* s = SearchingCanvas::instance) s->PrepareSearch();
  // Set before the room is asked for, because OnJoinedRoom checks the city only when this is true.
  isPlayingWithFriend = true;
  // The invitation may be accepted over any menu window; none stays under the searching screen.
  HideOpenWindows();
  if (auto* block = shell::BlockCanvas::instance) block->Block();
  ButtonSound2();
  if (UserManager* u = UserManager::instance) u->currentMode = backend::Online;
  if (auto* s = SearchingCanvas::instance) {
    s->SetTitleMap();
    s->SetPlayerImages();
  }
  ShowSearchingFriends();
  if (auto* s = SearchingCanvas::instance) s->HideCancelButton();
  co_await WaitForSeconds(0.2);
  // Asked for last, when the searching screen is up and its cancel button hidden, so the answer
  // finds the screen ready.
  if (RoomService* rooms = Rooms()) rooms->JoinRoom("Fr" + std::to_string(otherFriendID));
  if (auto* f = FriendFlags()) f->isThisFriendsMatch = true;
}

void StartLobbyController::OnJoinRandomFailed(const std::string&) {
  // An answer that comes after the computer was substituted makes no room: its own is made.
  if (UserManager* u = UserManager::instance; u && u->currentMode == backend::FakeOnline) return;
  // With no room to join, this player opens one and waits in it for the next searcher.
  CreateRoom();
}

void StartLobbyController::OnCreateRoomFailed(const std::string&) {
  // A room the searching screen is waiting for is not one of CreateRoom's, so its refusal goes
  // back to that screen and starts no retry here.
  if (auto* s = SearchingCanvas::instance; s && s->awaitingHouseRoom()) {
    s->HouseRoomFailed();
    return;
  }
  // Another name is tried; repeated refusals back off from 0.5 s to 30 s instead of spinning.
  createRetryPause = createRetryPause <= 0 ? 0.5 : std::min(30.0, createRetryPause * 2);
  // The pauses run 0.5, 1, 2, 4, 8, 16 and then 30 s, as 32 is capped. Stopping the earlier retry
  // leaves a single one pending.
  createRetry_.Stop();
  createRetry_ = StartRoutine(CreateRoomAfterRoutine(createRetryPause));
}

Routine StartLobbyController::CreateRoomAfterRoutine(double seconds) {
  co_await WaitForSecondsRealtime(seconds);
  CreateRoom();
}

// The creator plays White and the second player takes Black in OnJoinedRoom, so the colours need
// no agreement. Success also resets the retry pause to its start.
void StartLobbyController::OnCreatedRoom() {
  createRetryPause = 0;
  UserManager* u = UserManager::instance;
  if (u && u->currentMode != backend::FakeOnline) u->thisTurnColor = backend::White;
}

void StartLobbyController::OnJoinedRoom() {
  createRetryPause = 0;
  RoomService* rooms = Rooms();
  UserManager* u = UserManager::instance;
  if (!rooms || !u) return;
  // Once the computer is substituted the only room is the one it sits down in; a room that answers
  // a search request still in flight is left at once.
  if (u->currentMode == backend::FakeOnline) {
    // The searching screen decides by the room's name whether this is the room it waits for;
    // without a room, without the screen or on its refusal the room is left.
    const backend::rooms::RoomInfo* room = rooms->CurrentRoom();
    SearchingCanvas* s = SearchingCanvas::instance;
    if (!room || !s || !s->HouseRoomJoined(room->name)) rooms->LeaveRoom();
    return;
  }
  // Only the player whose arrival fills the room goes on; with one player inside, the creator
  // keeps White and waits.
  if (rooms->PlayerCount() != 2) return;
  // A friend room of another city than the invitation named is left: its fee was not agreed to.
  if (isPlayingWithFriend) {
    const backend::rooms::RoomInfo* room = rooms->CurrentRoom();
    CityManager* cm = CityManager::instance;
    // The empty iterator stands only for a missing room, and the test below asks for the room
    // first, so it is never compared.
    auto map = room ? room->props.find("map") : backend::rooms::RoomProps::const_iterator{};
    if (!room || map == room->props.end() || !cm || map->second != cm->currentMap) {
      backend::LogError("the friend's room is not of the invitation's city; left");
      rooms->LeaveRoom();
      // JoinRoomFriendRoutine hid the cancel button; with the room left, the player needs it to
      // get off the searching screen.
      if (auto* s = SearchingCanvas::instance) s->ShowCancelButton();
      return;
    }
  }
  u->thisTurnColor = backend::Black;
  if (auto* s = SearchingCanvas::instance) s->HideCancelButton();
  // Passes on this player's own avatar, name and id, at the moment when both players are in the
  // room.
  if (auto* m = MatchEvents::instance) m->RE_SetEnemyAvatar(u->avatarID, u->alias, u->userID);
}

void StartLobbyController::OnDisconnected(const std::string& cause) {
  backend::LogLine("Disconnected, Reason: " + cause);
}

// The flags are set at once, since a room answer may arrive while the routine still waits for the
// window animation.
void StartLobbyController::ShowSearching() {
  if (auto* s = SearchingCanvas::instance) s->PrepareSearch();
  isPlayingWithFriend = false;
  if (auto* f = FriendFlags()) f->shouldReceivePlayRequest = false;
  ButtonSound2();
  StartRoutine(ShowSearchingRoutine());
}

Routine StartLobbyController::ShowSearchingRoutine() {
  SetWindow(Searching);
  // Lets the window change play out before the searching screen appears. ShowSearchingFriends
  // skips this wait.
  co_await WaitForSeconds(timeBetweenWindowAnimation);
  if (auto* s = SearchingCanvas::instance) s->ShowSearching();
}

void StartLobbyController::ShowSearchingFriends() {
  SetWindow(BackNotAllowed);
  if (auto* s = SearchingCanvas::instance) s->ShowSearching();
}

void StartLobbyController::StartGame() { StartRoutine(StartGameRoutine()); }

// The status is 3 plus the digit of the city id: "1" gives 4 and "3" gives 6. An id that is not a
// single digit from 1 to 4 sends no status, and the match starts all the same.
Routine StartLobbyController::StartGameRoutine() {
  // The server marks the player as playing in this city when the match starts (Rasht, "4", is 7).
  if (auto* u = backend::UserManager::instance)
    if (auto* cities = CityManager::instance; cities && cities->currentMap.size() == 1 && cities->currentMap[0] >= '1' &&
                                              cities->currentMap[0] <= '4')
      u->SetCurrentStatus(3 + (cities->currentMap[0] - '0'));
  if (auto* s = shell::SoundManager::instance) s->StopMainMusic();
  // Loaded additively, so the lobby stays in place and this routine lives on to report the
  // finished load below.
  AsyncOperationPtr load = Engine::Get().scenes().LoadSceneAsync(SceneHandler::_Loading, LoadSceneMode::Additive);
  co_await Until(load);
  if (auto* m = MatchEvents::instance) m->RE_LoadedLoadingScene();
}

}  // namespace lobby
