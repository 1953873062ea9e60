#pragma once
// The main menu's controller: opens and closes every window of the menu and records which one
// is open, decides at each start of the menu which first-run dialog to show, keeps the chosen
// city, and starts local matches.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "backend/rooms/RoomCallbacks.h"
#include "lobby/StartWindowType.h"
#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"
#include "platform/core/Routine.h"

namespace lobby {

class StartLobbyController : public platform::Component, public backend::rooms::RoomCallbacks, public platform::Instance<StartLobbyController> {
 public:

  static constexpr int roomSize = 2;
  std::map<std::string, std::string> searchRoomProperty;
  std::vector<std::string> searchRoomPropertyLobby;
  float timeBetweenWindowAnimation = 0.2f;
  bool isPlayingWithFriend = false;

  // The menu screen this controller drives; the menu's builder sets these.
  struct MenuLinks {
    // The menu's record of its open window (what the back key acts on); null once it is gone.
    std::function<StartWindowType*()> openWindow;
    std::function<void()> turnOffOnlineButton;
    std::function<void()> turnOnOnlineButton;
  } menu;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  // The first-run dialogs: tutorial, alias prompt, rate prompt.
  void RunFirstRunFlow();
  // Step 2 of that flow, also run when the tutorial closes.
  bool ShouldShowAlias() const;
  bool ShouldShowRate() const;

  void SetMapProperty(const std::string& id);
  std::string GetMapProperty() const;

  void ShowSelectCity();
  void HideSelectCity();
  void ShowOfflineMode();
  void HideOfflineMode();
  void ShowProfile();
  void HideProfile();
  void ShowSettings();
  void HideSettings();
  void ShowLeaderboard();
  void HideLeaderboard();
  void ShowTutorial();
  void HideTutorial();
  void ShowAlias();
  void HideAlias();
  void ShowMarbleTutorial();
  void HideMarbleTutorial();
  void ShowDailyReward();
  void HideDailyReward();
  void ShowRateCanvas();
  void HideRateCanvas();
  void ShowQuit();
  void HideQuit();
  void ShowUpdate();
  void HideUpdate();
  void ShowFriends();
  void HideFriends();
  void ShowSelectCityFriends(int friendID);
  void HideSelectCityFriends();
  void ShowLowCoin();
  void HideLowCoin();
  // The shop button: from the menu to the shop scene.
  void LoadShopPage();
  // The searching screen's cancel, also the back key while searching.
  void CancelGame();

  void PlayLocalGamePVP();
  void PlayLocalGameAI();

  // Online play (random matches and the friend room).
  void JoinRoom();
  void CreateRoom();
  // The friend room carries the invitation's city from its creation: the match is played, and
  // charged, in that city only.
  void CreateRoomForFriend(const std::string& city);
  void JoinRoomFriend(int32_t otherFriendID);
  void ShowSearching();
  void ShowSearchingFriends();
  // Hides the window `open` as the back key does and answers the window open after it (the city
  // window under the low-coin notice, Nothing otherwise); the menu itself, the search and
  // windows the back key leaves alone are left as they are.
  StartWindowType HideOpenWindow(StartWindowType open);
  // Hides every window the back key would close, down to the menu.
  void HideOpenWindows();
  void StartGame();
  // The room-service address, then the connection; at every start of the menu.
  void ConnectToRoomService();
  void SetCurrentWindow(StartWindowType t) { SetWindow(t); }

  void OnConnectedToMaster() override;
  void OnJoinRandomFailed(const std::string& reason) override;
  void OnCreateRoomFailed(const std::string& reason) override;
  void OnCreatedRoom() override;
  void OnJoinedRoom() override;
  void OnDisconnected(const std::string& cause) override;

  // Pause before the next try after a refused room creation; doubles up to 30 s.
  double createRetryPause = 0;

 private:
  platform::Routine ShowSearchingRoutine();
  platform::Routine StartGameRoutine();
  platform::Routine CreateRoomAfterRoutine(double seconds);
  platform::Routine JoinRoomFriendRoutine(int32_t otherFriendID);
  void RunMasterSequence();
  void ConnectWithServerIP(const std::string& ip);
  void RegisterRoomCallbacks(bool on);
  platform::RoutineHandle createRetry_;
  platform::RoutineHandle joinFriend_;  // a cancel in the 0.2 s before the join stops it
  bool roomCallbacksRegistered_ = false;
  StartWindowType* OpenWindow() const;
  void SetWindow(StartWindowType t);
  void ButtonSound2();
  void Dim(bool on);
};

}  // namespace lobby
