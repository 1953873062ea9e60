#pragma once
// The friends window of the main menu: the player's own alias and number, the friends with their
// presence (online first, then those playing, then the others), the friend requests waiting for
// an answer, the panel that sends a friend request by user number, and the invitation of the
// selected friend. The badge on the menu's friends button says that requests wait.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "backend/Records.h"
#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"
#include "platform/core/Routine.h"
#include "shell/LanguageFile.h"
#include "shell/MenuStyle.h"

namespace platform {
class Animator;
class Button;
class InputField;
class Text;
}  // namespace platform

namespace lobby {

class FriendUIItem;
class FriendRequestItem;

class FriendsCanvas : public platform::Component, public platform::Instance<FriendsCanvas> {
 public:

  platform::Animator* animator = nullptr;
  platform::Text* aliasText = nullptr;
  platform::Text* userIDText = nullptr;
  platform::GameObject* friendUIItem = nullptr;       // the template of a friend row
  platform::GameObject* friendRequestItem = nullptr;  // the template of a request row
  std::vector<FriendUIItem*> friendUIItems;
  platform::GameObject* friendParent = nullptr;
  platform::GameObject* requestParent = nullptr;
  platform::GameObject* addFriendPanel = nullptr;
  platform::GameObject* mainPanel = nullptr;
  platform::GameObject* sentSuccessPanel = nullptr;
  platform::InputField* idInput = nullptr;
  // Why the last request went nowhere (empty while there is nothing to say), under the input.
  platform::Text* addFriendError = nullptr;
  platform::Button* playWithFriendsButton = nullptr;
  platform::GameObject* badge = nullptr;
  platform::GameObject* requestsPanel = nullptr;
  // The friends section sits below the requests section while that is shown (which is as tall
  // as its rows, up to `requestsMaxHeight`), else at the requests' place; its list ends at
  // `friendsPanelBottom`.
  platform::GameObject* friendsPanel = nullptr;
  float requestsTop = 0, requestsListTop = 0, requestRowStep = 0, requestsMaxHeight = 0, friendsPanelBottom = 0;
  int32_t selectedFriendID = 0;
  // How long the add-friend panel stays (and input stays blocked) after send.
  double addFriendPanelSeconds = 2;

  // What the window asks of the menu around it.
  struct Links {
    std::function<void()> close;                                // its close button
    std::function<void(int32_t friendUserId)> playWithFriend;   // the invite button: the friend's city window
  } links;

  void Awake() override { ClaimInstance(); }
  void OnDestroy() override;

  void ShowFriends();
  void HideFriends();
  void ResetPage();
  // Fetches the friend list and builds the rows from it.
  void Initialize();
  // Builds the rows from a list the caller already has (the lobby's, fetched at connection).
  void Initialize(const std::vector<backend::FriendData>& friends);
  void SetBadgeStatus(bool state);
  void CreateFriendsUI(const std::vector<backend::FriendData>& list);
  void AddAFriendUI(const backend::FriendData& data);
  void AddARequestUI(const backend::FriendData& data);
  void SendPlayingToTop();
  void SendOnlinesToTop();
  void TurnAllFriendItemsGlowOff();
  void SelectFriend(int32_t id);
  void ShowAddFriendPanel();
  void HideAddFriendPanel();
  void ShowRequestPanel();
  void HideRequestPanel();
  void SendFriendRequest();
  void PlayWithFriend();
  void DeleteAllChildren();

  // The typed user number with every "#" removed, when the rest is a user number.
  static std::optional<int32_t> ReadUserNumber(const std::string& typed);
  // The rows on screen, in screen order (rows being removed left out).
  std::vector<platform::GameObject*> FriendRows() const;
  std::vector<platform::GameObject*> RequestRows() const;
  bool isBadgeShown() const;

  // The window, hidden, under `windows`; the badge goes on `friendsButton` (the menu's lit look).
  static FriendsCanvas* Build(platform::GameObject* windows, platform::GameObject* friendsButton,
                              const shell::style::Mirror& m, Links links);

 private:
  void OwnTexts();
  void SetPlayInteractable(bool on);
  void ShowAddFriendError(std::string LanguageFile::*member);
  void LayOutSections();
  platform::Routine CloseAddFriendPanelRoutine(double seconds);
  platform::RoutineHandle closeAddFriend_;
  bool blockingInput_ = false;
  // Each reset or close makes an answer to an earlier fetch stale.
  int fetchGeneration_ = 0;
};

}  // namespace lobby
