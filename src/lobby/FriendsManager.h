#pragma once
// The friends manager: the game's client of the push channel. It registers the device's push id
// with the back end, sends the three kinds of message (friend request, play invitation, its
// answer) and dispatches those that arrive; it also keeps the match flags (whether the match
// being arranged is with a friend, whether invitations are shown now) and the state of an
// invitation this player sent. The pop-up's builder hands in how to show an incoming request.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/Records.h"
#include "backend/push/PushClient.h"
#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"
#include "platform/core/Routine.h"

namespace lobby {

class FriendsManager : public platform::Component, public platform::Instance<FriendsManager> {
 public:
  // Makes the push channel's transport when the component wakes; empty means a WebSocket.
  // Tests build the component with a scripted one.
  using TransportSource = std::function<std::unique_ptr<backend::rooms::RoomTransport>()>;

  bool isPushReady = false;
  // The friend list as last fetched (GetFriends).
  std::vector<backend::FriendData> friendsData;
  bool isThisFriendsMatch = false;
  bool shouldReceivePlayRequest = true;

  // The invitation this player sent: the friend's number while an answer is awaited, 0 otherwise.
  int32_t awaitingAnswerFrom = 0;
  std::string awaitingAnswerAlias;  // the friend's alias, for the notice when no answer comes
  // The invitation this player accepted: the inviter's number until the match is reached or given up.
  int32_t acceptedFrom = 0;
  bool receivedResponse = false;
  double timeToWaitBeforeCancelingPlayRequest = 20;
  // How long an invited player who accepted waits for the friend's room before the way back.
  double timeToWaitForFriendRoom = 10;
  // The longest pause between attempts to open the push channel again (1 s doubling up to it).
  double maxReconnectPause = 10;
  // Push messages received this run, whatever became of them.
  int messagesReceived = 0;

  // How incoming requests are shown (the pop-up's builder sets these).
  struct PopUpLinks {
    std::function<void(int32_t avatarID, int32_t userID, int32_t friendshipID, const std::string& alias)>
        showFriendRequest;
    // True when the invitation is shown (a pop-up is there to show it).
    std::function<bool(int32_t avatarID, int32_t userID, const std::string& alias, const std::string& cityID)>
        showPlayRequest;
    // The inviter gave up: closes the pop-up if it shows that player's invitation (true then).
    std::function<bool(int32_t userID)> withdrawPlayRequest;
  } popUp;
  // Called once the device's push id is registered with the back end (the menu lights its
  // friends button then); the menu sets it while it is open.
  std::function<void()> onPushReady;

  explicit FriendsManager(TransportSource makeTransport = {});
  FriendsManager(const FriendsManager&) = delete;
  ~FriendsManager() override;
  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  void SendPlayRequestByPush(int32_t friendID, const std::string& cityID);
  // `friendshipID` is the number the back end gave the request (InternetServices::SendFriendRequest).
  void SendFriendRequestByPush(int32_t friendID, int32_t friendshipID);
  void SendPlayRequestResponseByPush(int32_t friendID, bool response);
  void AcceptPlayRequest(int32_t friendID);
  void DeclinePlayRequest(int32_t friendID);
  void AcceptFriendRequest(int32_t friendshipID, std::function<void(bool)> callback);
  void DeclineFriendRequest(int32_t friendshipID, std::function<void(bool)> callback);
  void GetFriends(std::function<void(std::optional<std::vector<backend::FriendData>>)> callback);

  // The send button of the friend's city window: the invitation, the friend room, the answer timer.
  void InviteFriend(int32_t friendID, const std::string& cityID);
  // The inviter gave up (cancel or time-out): a later answer is ignored, and the friend is told
  // with a "False" answer of the inviter's own, which withdraws the invitation on their screen.
  void ForgetInvitation();

  // A received message's data, as the push channel hands it over.
  void OnMessageReceived(const std::string& from, const backend::push::PushData& data);
  void OnNewToken(const std::string& token);

  backend::push::PushClient* client() { return client_.get(); }

 private:
  platform::Routine StartupRoutine();
  platform::Routine ReconnectRoutine(double seconds);
  platform::Routine RegisterTokenRoutine(std::string token);
  platform::Routine AnswerTimerRoutine(int32_t friendID);
  platform::Routine FriendRoomWatchRoutine();
  void Connect();
  void BecomePushReady();
  void OnPlayResponse(int32_t from, const backend::push::PushData& data);
  void OnInvitationWithdrawn(int32_t from, const std::string& alias);
  void Send(backend::push::PushData data);
  std::string NewMessageId() const;
  backend::push::PushData Header(const char* type, int32_t receiver) const;
  void Release();

  TransportSource makeTransport_;
  std::unique_ptr<backend::push::PushClient> client_;
  int pollerId_ = 0;
  bool gotToken_ = false;
  platform::RoutineHandle answerTimer_, reconnect_, roomWatch_;
  double reconnectPause_ = 0;
};

}  // namespace lobby
