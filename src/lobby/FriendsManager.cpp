/*
 * Links this player to friends over the push channel, from opening the connection to carrying an
 * invitation through to a match or its end. The channel side runs Awake, Start, Connect and then
 * OnNewToken, which stores the token with the back end; a closed channel schedules another
 * Connect. The invitation side shares awaitingAnswerFrom, receivedResponse and acceptedFrom: the
 * inviter sets the first two in InviteFriend, the invited player the last in AcceptPlayRequest,
 * and arriving messages are judged against them. One message type, "playResponse", serves as
 * acceptance, refusal and withdrawal, so those fields decide what a "False" means.
 */
#include "lobby/FriendsManager.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "backend/BackendLog.h"
#include "backend/InternetServices.h"
#include "backend/UserManager.h"
#include "backend/rooms/RoomService.h"
#include "backend/rooms/WebSocketTransport.h"
#include "lobby/CityManager.h"
#include "lobby/FriendsCanvas.h"
#include "lobby/StartLobbyController.h"
#include "lobby/StartWindowType.h"
#include "lobby/online/SearchingCanvas.h"
#include "lobby/online/SelectCityFriendsCanvas.h"
#include "platform/app/BuildSettings.h"
#include "platform/app/StateRegistry.h"
#include "platform/core/Engine.h"
#include "platform/core/IoPollers.h"
#include "platform/storage/DeviceId.h"
#include "platform/text/TextRenderer.h"
#include "platform/ui/Toast.h"
#include "shell/LanguageManagerComponent.h"
#include "shell/ShownNames.h"

namespace lobby {

using namespace platform;
using backend::LogError;
using backend::LogLine;
using backend::push::PushData;


namespace {

// A whole number written in plain decimal, or nothing.
std::optional<int32_t> ReadNumber(const PushData& data, const char* key) {
  auto it = data.find(key);
  // Ten characters at most keep the sum below far inside int64_t, so only the final range check is
  // needed: "2147483648" passes here and is refused there.
  if (it == data.end() || it->second.empty() || it->second.size() > 10) return std::nullopt;
  size_t i = it->second[0] == '-' ? 1 : 0;
  // A lone "-" has no digits and would otherwise read as 0.
  if (i == it->second.size()) return std::nullopt;
  int64_t v = 0;
  for (; i < it->second.size(); ++i) {
    char c = it->second[i];
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (it->second[0] == '-') v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return std::nullopt;
  return static_cast<int32_t>(v);
}

// A missing key and an empty value look the same to the caller.
std::string ReadText(const PushData& data, const char* key) {
  auto it = data.find(key);
  return it == data.end() ? std::string() : it->second;
}

// Case is ignored because the answers are sent as "True" and "False"; anything else, an empty text
// included, counts as false.
bool ReadBool(const std::string& text) {
  std::string l = text;
  std::transform(l.begin(), l.end(), l.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return l == "true";
}

// A notice of the friend flow in the run's language, with the friend's name in its own direction.
void Notice(std::string LanguageFile::*member, const std::string& alias) {
  // Without a loaded language there is no text to show, so the notice is skipped.
  auto* lang = shell::LanguageManager::instance;
  if (!lang || !lang->isLoaded()) return;
  std::string text = lang->GetLanguageFile().*member;
  const size_t at = text.find("{name}");
  // The guest's stored alias shows as the language's own word for a guest, as everywhere.
  if (at != std::string::npos) text.replace(at, 6, platform::IsolateUserText(shell::ShownName(alias)));
  if (!text.empty()) Toast::Show(text, 4);
}

}  // namespace

FriendsManager::FriendsManager(TransportSource makeTransport) : makeTransport_(std::move(makeTransport)) {}

FriendsManager::~FriendsManager() { Release(); }

// Runs from both OnDestroy and the destructor, so a second call must find nothing left to do. The
// poller goes first because its callbacks hold a bare pointer to the client that is destroyed
// next. The instance check keeps a manager that is not the current one from removing the current
// one's "friends" state entry.
void FriendsManager::Release() {
  if (pollerId_) IoPollers::Get().Unregister(pollerId_);
  pollerId_ = 0;
  client_.reset();
  if (instance == this) {
    ReleaseInstance();
    StateRegistry::Get().Unregister("friends");
  }
}

void FriendsManager::Awake() {
  ClaimInstance();
  // A repeated Awake keeps the existing client, so its sink and poller are set up once.
  if (!client_) {
    std::unique_ptr<backend::rooms::RoomTransport> t =
        makeTransport_ ? makeTransport_()
                         : std::unique_ptr<backend::rooms::RoomTransport>(new backend::rooms::WebSocketTransport());
    client_ = std::make_unique<backend::push::PushClient>(std::move(t));
    backend::push::PushSink sink;
    sink.onToken = [this](const std::string& token) { OnNewToken(token); };
    sink.onMessage = [this](const std::string& messageId, const PushData& data) {
      OnMessageReceived(messageId, data);
    };
    sink.onAnswer = [](const std::string& messageId, bool sent, const std::string& reason) {
      if (!sent) LogError("push message " + messageId + " refused: " + reason);
    };
    sink.onClosed = [this](const std::string& cause) {
      // No token yet means this attempt never got as far as registering, so push is marked as not
      // ready. A channel that closes after its token leaves isPushReady as it was while the
      // reconnect runs.
      if (!gotToken_) {
        LogError("the push service is not available: " + cause);
        isPushReady = false;
      } else {
        LogLine("push channel closed: " + cause);
      }
      gotToken_ = false;
      // Soon at first (the device may have been registered a moment later), then less often.
      reconnectPause_ = reconnectPause_ <= 0 ? 1 : std::min(maxReconnectPause, reconnectPause_ * 2);
      // Stopping the earlier routine leaves one pending attempt at most. With the default limit of
      // 10 the pauses run 1, 2, 4, 8, 10, 10 seconds until OnNewToken sets the pause back to 0.
      reconnect_.Stop();
      reconnect_ = StartRoutine(ReconnectRoutine(reconnectPause_));
    };
    client_->SetSink(std::move(sink));
    // The poller captures the client itself, which stays valid because client_ is not replaced
    // while set and Release unregisters the poller before destroying it.
    backend::push::PushClient* c = client_.get();
    pollerId_ = IoPollers::Get().Register({[c] { c->Poll(); }, [c] { return c->HasPending(); }});
  }
  // Reads through the current instance rather than a captured this, so the entry gives an empty
  // object when there is no manager.
  StateRegistry::Get().Register("friends", [] {
    nlohmann::json j = nlohmann::json::object();
    if (auto* f = FriendsManager::instance) {
      j["isThisFriendsMatch"] = f->isThisFriendsMatch;
      j["shouldReceivePlayRequest"] = f->shouldReceivePlayRequest;
      j["isPushReady"] = f->isPushReady;
      // The friend picked in the friends window (0: none, or no window open).
      j["selectedFriendID"] = FriendsCanvas::instance ? FriendsCanvas::instance->selectedFriendID : 0;
      j["pushMessagesReceived"] = f->messagesReceived;
    }
    return j;
  });
}

void FriendsManager::Start() { StartRoutine(StartupRoutine()); }

void FriendsManager::OnDestroy() { Release(); }

Routine FriendsManager::StartupRoutine() {
  co_await WaitForSeconds(0.5);
  // The push channel takes only a registered device: at a first start the player store
  // registers it while loading the player, so connecting earlier is only refused.
  co_await WaitUntil([] {
    auto* user = backend::UserManager::instance;
    // With no user manager there is no number to wait for, and the connection is tried at once.
    return !user || user->userID > 0;
  });
  Connect();
}

Routine FriendsManager::ReconnectRoutine(double seconds) {
  co_await WaitForSecondsRealtime(seconds);
  Connect();
}

// Shared by the first connection and the reconnects. When no endpoint can be made from the base
// address it gives up without scheduling another attempt, since only onClosed does that.
void FriendsManager::Connect() {
  if (!client_) return;
  backend::rooms::RoomEndpoint ep;
  std::string error;
  if (!backend::push::PushEndpointFromBaseAddress(BuildSettings::Current().BaseAddress(), ep, error)) {
    LogError("the push service is not available: " + error);
    isPushReady = false;
    return;
  }
  ep.deviceId = DeviceId::Get();
  ep.caFile = BuildSettings::Current().caFile;
  client_->Connect(ep);
}

// The token, not the opened connection, counts as success: only here does the reconnect pause
// start over. Push is not ready yet; that waits for RegisterTokenRoutine.
void FriendsManager::OnNewToken(const std::string& token) {
  gotToken_ = true;
  reconnectPause_ = 0;
  LogLine("Received a registration token");
  StartRoutine(RegisterTokenRoutine(token));
}

// Takes the token by value because the routine outlives the call that started it, and a reference
// could dangle after the first wait. It asks for the stored push id first and writes only when
// there is none or it differs, so a reconnect with the same token costs one read and no write.
Routine FriendsManager::RegisterTokenRoutine(std::string token) {
  co_await WaitUntil([] {
    auto* net = backend::InternetServices::instance;
    auto* user = backend::UserManager::instance;
    return net && !net->isBusy && user && user->userID > 0;  // the player is loaded
  });
  auto* net = backend::InternetServices::instance;
  int32_t me = backend::UserManager::instance->userID;
  net->GetPushID(me, [this, token, me](bool done, bool none, std::optional<std::string> id) {
    if (!done) {
      LogError("Failed to get the push id");
      return;
    }
    if (!none && id && *id == token) {
      BecomePushReady();
      return;
    }
    // The answer comes later, so the service is looked up again instead of trusting the pointer
    // used for the first request.
    auto* n = backend::InternetServices::instance;
    if (!n) return;
    n->SetPushID(me, token, [this](bool ok) {
      if (ok) BecomePushReady();
      else LogError("Failed to set the push id");
    });
  });
}

// Joins the sender's number, an underscore and the UTC time to the second. The formatted time
// takes 19 characters and its terminator, well within the buffer.
std::string FriendsManager::NewMessageId() const {
  int32_t me = backend::UserManager::instance ? backend::UserManager::instance->userID : 0;
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%m/%d/%Y %H:%M:%S", &utc);
  return std::to_string(me) + "_" + text;
}

// Fields shared by each kind of message, all written as text because PushData holds strings. The
// receiving side reads userID, avatarID and alias back in OnMessageReceived, so a key renamed here
// must be renamed there too.
PushData FriendsManager::Header(const char* type, int32_t receiver) const {
  auto* u = backend::UserManager::instance;
  PushData d;
  d["receiver"] = std::to_string(receiver);
  d["type"] = type;
  d["userID"] = std::to_string(u ? u->userID : 0);
  d["alias"] = u ? u->alias : "";
  d["avatarID"] = std::to_string(u ? u->avatarID : 0);
  d["receiverUserID"] = std::to_string(receiver);
  return d;
}

void FriendsManager::BecomePushReady() {
  // Set before the callback so that a listener reading the flag sees the new state.
  isPushReady = true;
  if (onPushReady) onPushReady();
}

// Nothing is queued here: a message that cannot be sent is logged and given up, and the caller is
// not told.
void FriendsManager::Send(PushData data) {
  if (!client_ || !client_->Send(NewMessageId(), data)) LogError("push message not sent: the channel is not open");
}

void FriendsManager::SendPlayRequestByPush(int32_t friendID, const std::string& cityID) {
  PushData d = Header("playRequest", friendID);
  d["cityID"] = cityID;
  Send(std::move(d));
}

void FriendsManager::SendPlayRequestResponseByPush(int32_t friendID, bool response) {
  PushData d = Header("playResponse", friendID);
  d["response"] = response ? "True" : "False";
  Send(std::move(d));
}

void FriendsManager::SendFriendRequestByPush(int32_t friendID, int32_t friendshipID) {
  // The number comes from the back end's answer to the request: this player's own friend list
  // does not show requests it sent. Without one nothing is sent (the recorded request stays).
  if (friendshipID <= 0) {
    LogError("friend request to " + std::to_string(friendID) + " not announced: no request number");
    return;
  }
  PushData d = Header("friendRequest", friendID);
  d["friendshipID"] = std::to_string(friendshipID);
  Send(std::move(d));
}

// Answers first, then heads for the inviter's room. acceptedFrom lets OnInvitationWithdrawn
// recognise the inviter if they give up meanwhile, and the watch opens a way back if the room is
// not reached in time.
void FriendsManager::AcceptPlayRequest(int32_t friendID) {
  SendPlayRequestResponseByPush(friendID, true);
  acceptedFrom = friendID;
  if (auto* c = StartLobbyController::instance) c->JoinRoomFriend(friendID);
  roomWatch_.Stop();
  roomWatch_ = StartRoutine(FriendRoomWatchRoutine());
}

void FriendsManager::DeclinePlayRequest(int32_t friendID) { SendPlayRequestResponseByPush(friendID, false); }

Routine FriendsManager::FriendRoomWatchRoutine() {
  // The friend's room may be gone (the inviter gave up): the cancel button is the way back.
  co_await WaitForSecondsRealtime(timeToWaitForFriendRoom);
  auto* rooms = backend::rooms::RoomService::Current();
  // Two players means both friends are in the room. This is checked once, when the wait ends, not
  // continuously.
  bool matched = rooms && rooms->InRoom() && rooms->PlayerCount() == 2;
  // Cleared whether or not the match was reached, so a later withdrawal from the inviter no longer
  // cancels anything here.
  acceptedFrom = 0;
  if (!matched) {
    LogLine("the friend's room was not reached; the way back is open");
    if (auto* s = SearchingCanvas::instance) s->ShowCancelButton();
  }
}

// The callback must not be empty, as it is called without a check. With no back end service it
// runs with false before this method returns. The back end takes 1 for accepting and 2 for
// declining.
void FriendsManager::AcceptFriendRequest(int32_t friendshipID, std::function<void(bool)> callback) {
  auto* net = backend::InternetServices::instance;
  if (!net) return callback(false);
  net->SendFriendResponse(friendshipID, 1, [callback](bool ok) {
    if (!ok) LogError("Failed to accept friend request");
    callback(ok);
  });
}

void FriendsManager::DeclineFriendRequest(int32_t friendshipID, std::function<void(bool)> callback) {
  auto* net = backend::InternetServices::instance;
  if (!net) return callback(false);
  net->SendFriendResponse(friendshipID, 2, [callback](bool ok) { callback(ok); });
}

void FriendsManager::GetFriends(std::function<void(std::optional<std::vector<backend::FriendData>>)> callback) {
  auto* net = backend::InternetServices::instance;
  if (!net) return callback(std::nullopt);
  net->GetFriends([this, callback](bool ok, std::optional<std::vector<backend::FriendData>> list) {
    if (!ok || !list) return callback(std::nullopt);
    // Copied before the list is moved into the callback. A failed fetch returns earlier and leaves
    // the previous list in place.
    friendsData = *list;
    callback(std::move(list));
  });
}

void FriendsManager::InviteFriend(int32_t friendID, const std::string& cityID) {
  auto* lobbyController = StartLobbyController::instance;
  if (lobbyController) lobbyController->SetCurrentWindow(BackNotAllowed);
  // The invitation's state is set before the request goes out, because OnPlayResponse accepts an
  // answer only from awaitingAnswerFrom and only while receivedResponse is false.
  awaitingAnswerFrom = friendID;
  awaitingAnswerAlias = SelectCityFriendsCanvas::instance ? SelectCityFriendsCanvas::instance->otherPlayerAlias : "";
  receivedResponse = false;
  SendPlayRequestByPush(friendID, cityID);
  if (lobbyController) lobbyController->CreateRoomForFriend(cityID);
  // A new invitation replaces the old timer, so the waiting time counts from this one.
  answerTimer_.Stop();
  answerTimer_ = StartRoutine(AnswerTimerRoutine(friendID));
}

// Can be called repeatedly: once awaitingAnswerFrom is 0, no further "False" goes out. The message
// must be sent before that field is cleared, as it names the receiver.
void FriendsManager::ForgetInvitation() {
  // Still unanswered: the friend's pop-up (or the search it started) would wait for nothing.
  if (awaitingAnswerFrom != 0 && !receivedResponse) SendPlayRequestResponseByPush(awaitingAnswerFrom, false);
  awaitingAnswerFrom = 0;
  acceptedFrom = 0;
  answerTimer_.Stop();
}

Routine FriendsManager::AnswerTimerRoutine(int32_t friendID) {
  // The engine's wall clock: the real one in a game, the stepped one under the virtual clock.
  const Micros started = Engine::Get().clock().WallClock();
  for (;;) {
    co_await WaitForSecondsRealtime(1);
    // Ends quietly when the answer came, the invitation was forgotten or another friend has been
    // invited since.
    if (receivedResponse || awaitingAnswerFrom != friendID) co_return;
    // Elapsed time is measured from the start rather than by counting rounds, so late rounds do
    // not add up. As the check runs about once a second, the cancellation may come up to about a
    // second after the limit.
    if (Engine::Get().clock().WallClock() - started > SecondsToMicros(timeToWaitBeforeCancelingPlayRequest)) {
      LogLine("no answer to the invitation; cancelled");
      const std::string alias = awaitingAnswerAlias;
      ForgetInvitation();
      Notice(&LanguageFile::Start_SelectFriends_NoAnswer, alias);
      if (auto* c = StartLobbyController::instance) {
        c->HideSelectCityFriends();
        c->CancelGame();
      }
      co_return;
    }
  }
}

// The sink passes the message's id as `from`; the sender is taken from "userID" in the data.
// Messages with no type, an unknown type or an unreadable required number are dropped, though they
// still count in messagesReceived.
void FriendsManager::OnMessageReceived(const std::string& from, const PushData& data) {
  ++messagesReceived;
  std::string line = "Received a push message " + from + ":";
  for (const auto& [k, v] : data) line += " " + k + "=" + v;
  LogLine(line);
  auto type = data.find("type");
  if (type == data.end()) return;
  if (type->second == "friendRequest") {
    auto user = ReadNumber(data, "userID"), avatar = ReadNumber(data, "avatarID"),
         friendship = ReadNumber(data, "friendshipID");
    if (!user || !avatar || !friendship) return;
    if (popUp.showFriendRequest) popUp.showFriendRequest(*avatar, *user, *friendship, ReadText(data, "alias"));
  } else if (type->second == "playRequest") {
    // While invitations are off, as during a local match, the request is dropped with no answer,
    // and the inviter's own timer ends the wait.
    if (!shouldReceivePlayRequest) return;
    auto user = ReadNumber(data, "userID"), avatar = ReadNumber(data, "avatarID");
    if (!user || !avatar) return;
    const std::string city = ReadText(data, "cityID");
    // Only an invitation the player sees becomes the chosen city; one that found no pop-up leaves
    // the city the player chose alone.
    if (!popUp.showPlayRequest || !popUp.showPlayRequest(*avatar, *user, ReadText(data, "alias"), city)) {
      LogLine("an invitation with no pop-up to show it was dropped");
      return;
    }
    if (auto* cities = CityManager::instance) cities->currentMap = city;
  } else if (type->second == "playResponse") {
    auto user = ReadNumber(data, "userID");
    if (!user) return;
    OnPlayResponse(*user, data);
  }
}

void FriendsManager::OnPlayResponse(int32_t from, const PushData& data) {
  const bool accepted = ReadBool(ReadText(data, "response"));
  // A "False" from a player whose invitation this player holds is that player giving it up.
  if (!accepted && (awaitingAnswerFrom == 0 || from != awaitingAnswerFrom)) {
    OnInvitationWithdrawn(from, ReadText(data, "alias"));
    return;
  }
  {
    // An answer after this player gave up (time-out or cancel), or from someone not invited, is ignored.
    if (awaitingAnswerFrom == 0 || from != awaitingAnswerFrom || receivedResponse) return;
    // Closed before the windows change, so a ForgetInvitation from here on sends nothing to a
    // friend who has already answered.
    receivedResponse = true;
    awaitingAnswerFrom = 0;
    answerTimer_.Stop();
    auto* c = StartLobbyController::instance;
    if (ReadBool(ReadText(data, "response"))) {
      if (auto* w = SelectCityFriendsCanvas::instance) w->HideSelectFriends();
      if (auto* s = SearchingCanvas::instance) {
        s->SetTitleMap();
        s->SetPlayerImages();
      }
      if (c) c->ShowSearchingFriends();
      if (auto* s = SearchingCanvas::instance) s->HideCancelButton();
    } else {
      // The friend is not coming, so the search begun by InviteFriend is cancelled as well as the
      // window closed.
      if (c) {
        c->HideSelectCityFriends();
        c->CancelGame();
      }
      Notice(&LanguageFile::Start_SelectFriends_Declined, ReadText(data, "alias"));
    }
  }
}

// Tries the unanswered pop-up first, then an invitation already accepted whose search is still
// open. A withdrawal that fits neither, such as one arriving after the room watch ended, changes
// nothing and shows no notice.
void FriendsManager::OnInvitationWithdrawn(int32_t from, const std::string& alias) {
  if (popUp.withdrawPlayRequest && popUp.withdrawPlayRequest(from)) {
    LogLine("the invitation of " + std::to_string(from) + " was withdrawn; the pop-up closes");
    Notice(&LanguageFile::Start_PopUp_Withdrawn, alias);
    return;
  }
  // Accepted already, but the inviter's room will never fill: back to the menu at once.
  auto* s = SearchingCanvas::instance;
  if (acceptedFrom == from && s && s->isSearchingOpen()) {
    LogLine("the invitation of " + std::to_string(from) + " was withdrawn after it was accepted");
    // Otherwise the watch would still fire later and could show the cancel button on a search that
    // has ended.
    roomWatch_.Stop();
    acceptedFrom = 0;
    if (auto* c = StartLobbyController::instance) c->CancelGame();
    Notice(&LanguageFile::Start_PopUp_Withdrawn, alias);
  }
}

}  // namespace lobby
