#pragma once
// The pop-up of an incoming friend request or play invitation: the sender's picture and
// "alias #number", for an invitation also the city and its entry fee, with accept and decline.
// It closes by itself after 10 s (a friend request, which then lights the friends badge) or 20 s
// (an invitation). The friends manager shows it through the hooks this component sets on it.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"
#include "platform/core/Routine.h"
#include "shell/MenuStyle.h"

namespace platform {
class Animator;
class Image;
class Text;
}  // namespace platform

namespace lobby {

class PopUpWindow : public platform::Component, public platform::Instance<PopUpWindow> {
 public:

  platform::Animator* animator = nullptr;
  platform::GameObject* friendRequestPanel = nullptr;
  platform::GameObject* playRequestPanel = nullptr;
  platform::Image* friendAvatarImage = nullptr;
  platform::Text* friendAliasText = nullptr;
  platform::Image* playAvatarImage = nullptr;
  platform::Text* playAliasText = nullptr;
  platform::Text* playCityNameText = nullptr;
  platform::Text* playEntryFreeText = nullptr;
  bool isOpen = false;
  double timeToClosePopUpFriend = 10;
  double timeToClosePopUpPlay = 20;
  int32_t friendshipID = 0;
  int32_t otherFriendID = 0;

  // What the pop-up asks of the menu around it.
  struct Links {
    std::function<void(bool)> setFriendsBadge;  // an unanswered friend request lights the badge
    std::function<void()> friendshipAnswered;   // a friend request was accepted or declined
  } links;

  PopUpWindow() = default;
  PopUpWindow(const PopUpWindow&) = delete;
  ~PopUpWindow() override;
  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  void InitializeAFriendRequest(int32_t avatarID, int32_t userID, int32_t friendshipID, const std::string& alias);
  void InitializeAPlayRequest(int32_t avatarID, int32_t userID, const std::string& alias, const std::string& cityID);
  void ShowPopUp(double waitTime, bool friendRequest);
  void HidePopUp();
  // Closes the pop-up when it shows an invitation from `userID`; false when it shows anything else.
  bool WithdrawPlayRequest(int32_t userID);
  void AcceptFriendRequest();
  void DeclineFriendRequest();
  void AcceptPlayRequest();
  void DeclinePlayRequest();

  // The pop-up, hidden, under `windows` (built last, so it draws over every window).
  static PopUpWindow* Build(platform::GameObject* windows, const shell::style::Mirror& m, Links links);

 private:
  platform::Routine ClosingTimerRoutine(double waitTime, bool friendRequest, int showing);
  void Release();
  platform::RoutineHandle closing_;
  // Each showing has its own number: the answer of a friend request shown earlier does not
  // close a later pop-up.
  int showing_ = 0;
};

}  // namespace lobby
