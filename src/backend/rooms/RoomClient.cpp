/*
 * Drives a room service connection as a state machine: connect, reach the master server, join or
 * create a room, play, leave. Requests move the state forward when they are sent, and the server's
 * answers confirm or undo the step before callbacks run. When the link drops in a match room whose
 * seat can be taken back, the client goes Away, retries until the grace ends, and asks for the
 * seat with its token. Numbered raises and a count of heard events let both sides catch up after
 * such a gap. Poll must be called regularly, because receiving, retries and silence checks all run
 * from it.
 */
#include "backend/rooms/RoomClient.h"

#include <algorithm>
#include <chrono>
#include <regex>

#include "backend/BackendLog.h"

namespace backend::rooms {

namespace protocol = korvish::protocol;


namespace {

RoomInfo FromProtocol(const protocol::RoomInfo& r) {
  RoomInfo room;
  room.name = r.name;
  room.props = r.props;
  room.maxPlayers = r.maxPlayers;
  room.master = r.master;
  for (const protocol::Player& p : r.players) room.players.push_back({p.actor, p.userId});
  return room;
}

}  // namespace

// The sink's lambdas hold this, and the destructor closes the transport. Opening changes no state
// here: the client leaves Connecting when the server's Connected message arrives.
RoomClient::RoomClient(std::unique_ptr<RoomTransport> transport) : transport_(std::move(transport)) {
  transport_->SetSink({[this] {
                         // The upgrade went through; the service greets with "connected".
                       },
                       [this](std::string text) { HandleServerText(text); },
                       [this](std::string cause) { HandleClosed(cause); }});
}

RoomClient::~RoomClient() {
  if (transport_) transport_->Close();
}

// A set clock_ replaces the steady clock. Deadlines in this class are compared on this scale, so
// they must not be mixed with wall-clock times such as HeldSeat::graceEndsAtMs.
int64_t RoomClient::Now() const {
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

namespace {
// Rounds up, so a countdown shows 0 only when the time is really over: 1500 ms left gives 2, 1 ms
// gives 1.
int WholeSecondsLeft(int64_t untilMs, int64_t nowMs) {
  return untilMs > nowMs ? int((untilMs - nowMs + 999) / 1000) : 0;
}
}  // namespace

int RoomClient::RejoinSecondsLeft() const {
  if (state_ != RoomState::Away && state_ != RoomState::Rejoining) return 0;
  return WholeSecondsLeft(awayUntilMs_, Now());
}

// 0 means nobody is away. AwaySecondsLeft reads the same first entry, so the two describe the same
// player when several are away.
int RoomClient::AwayActor() const { return othersAway_.empty() ? 0 : othersAway_.begin()->first; }

int RoomClient::AwaySecondsLeft() const {
  return othersAway_.empty() ? 0 : WholeSecondsLeft(othersAway_.begin()->second, Now());
}

bool RoomClient::ConnectUsingSettings() {
  if (state_ != RoomState::NotConnected) return false;
  if (endpoint_.host.empty() || endpoint_.port == 0) {
    LogError("room service: no address to connect to");
    return false;
  }
  state_ = RoomState::Connecting;
  // A cause left from an earlier connection would otherwise be reported as the reason this one
  // ended.
  serverCause_.clear();
  awaiting_.clear();
  LogLine("room service: connecting to " + endpoint_.Describe());
  transport_->Open(endpoint_);
  return true;
}

void RoomClient::Disconnect() {
  if (state_ == RoomState::NotConnected) return;
  transport_->Close();
  // Ends the connection directly, without going Away. A close reported by the transport after this
  // finds NotConnected and is ignored.
  EndConnection("disconnected by the client");
}

// An expected answer gets an id that stays in awaiting_ until a message with that id arrives,
// which keeps HasPending true meanwhile. Without an answer to wait for, the message carries no id.
bool RoomClient::SendRequest(protocol::ClientOp op, bool expectsAnswer) {
  if (!IsConnected()) return false;
  protocol::ClientMessage m{std::nullopt, std::move(op)};
  if (expectsAnswer) {
    int id = nextId_++;
    m.id = id;
    awaiting_.insert(id);
  }
  transport_->Send(protocol::Serialize(m));
  return true;
}

// The state stays Master until the server confirms, so a join can be requested right behind this
// without waiting.
bool RoomClient::JoinLobby() {
  if (state_ != RoomState::Master) return false;
  return SendRequest(protocol::JoinLobby{}, true);
}

bool RoomClient::JoinRandomRoom(const RoomProps& expected, int maxPlayers) {
  if (state_ != RoomState::Master && state_ != RoomState::Lobby) return false;
  if (!SendRequest(protocol::JoinRandom{expected, maxPlayers}, true)) return false;
  // Set only once the request is out; a failed send leaves the state as it was. While Joining, a
  // second random or named join is refused.
  state_ = RoomState::Joining;
  return true;
}

bool RoomClient::CreateRoom(const std::string& name, const RoomOptions& o) {
  // Unlike the other two ways into a room, creating is also allowed while Joining.
  if (state_ != RoomState::Master && state_ != RoomState::Lobby && state_ != RoomState::Joining) return false;
  protocol::Create c;
  c.name = name;
  c.maxPlayers = o.maxPlayers;
  c.open = o.isOpen;
  c.visible = o.isVisible;
  c.playerTtlMs = o.playerTtlMs;
  c.emptyRoomTtlMs = o.emptyRoomTtlMs;
  c.props = o.customProperties;
  c.lobbyProps = o.lobbyProperties;
  c.publishUserId = o.publishUserId;
  if (!SendRequest(std::move(c), true)) return false;
  state_ = RoomState::Joining;
  return true;
}

bool RoomClient::JoinRoom(const std::string& name) {
  if (state_ != RoomState::Master && state_ != RoomState::Lobby) return false;
  if (!SendRequest(protocol::Join{name}, true)) return false;
  state_ = RoomState::Joining;
  return true;
}

bool RoomClient::LeaveRoom() {
  if (state_ != RoomState::InRoom && state_ != RoomState::Joining) return false;
  if (!SendRequest(protocol::Leave{}, true)) return false;
  // The way out of Leaving is the next Connected message, which puts the client back on the master
  // server; Left by itself only notifies.
  state_ = RoomState::Leaving;
  return true;
}

bool RoomClient::RaiseEvent(uint8_t code, const EventContent& content, Receivers receivers) {
  if (!HoldsRoom() || !content.is_array()) return false;
  protocol::Raise r;
  r.code = code;
  r.content = content;
  r.to = receivers == Receivers::All ? protocol::Receivers::All : protocol::Receivers::Others;
  // Serialized now, so a raise that has to wait carries the content as it was at this call,
  // whatever the caller changes later.
  std::string text = protocol::Serialize(protocol::ClientMessage{std::nullopt, std::move(r)});
  if (state_ != RoomState::InRoom) {
    // The seat is held: the move goes out once it is back, after the events missed meanwhile.
    if (heldRaises_.size() >= kMostHeldRaises) return false;
    heldRaises_.push_back(std::move(text));
    return true;
  }
  SendRaise(std::move(text));
  return true;
}

// Numbers each raise from the start of the seat and keeps a copy until a ping's answer shows that
// the server had it. The list is bounded: when it is full the oldest copy goes, and a rejoin that
// would need it logs the gap. Raises must go through here, since one sent directly would put the
// numbers out of step with the server's count.
void RoomClient::SendRaise(std::string text) {
  unconfirmedRaises_.emplace_back(raisesSent_++, text);
  if (unconfirmedRaises_.size() > kMostUnconfirmedRaises) unconfirmedRaises_.pop_front();
  transport_->Send(std::move(text));
}

void RoomClient::Poll() {
  // Receiving comes first, so messages already waiting refresh lastHeardMs_ and can finish a
  // rejoin before the two time checks below judge the link.
  transport_->Poll();
  TickAway();
  WatchSilence();
}

// Finds a dead link that the transport has not reported. It runs only in a room whose seat can be
// taken back, as closing the link elsewhere would simply lose the connection. After
// kQuietBeforePingMs of silence it sends one ping, then waits kReplyDeadlineMs for any message at
// all.
void RoomClient::WatchSilence() {
  if (state_ != RoomState::InRoom || rejoinToken_.empty() || rejoinGraceMs_ <= 0) return;
  const int64_t now = Now();
  if (pingId_ == 0) {
    if (now - lastHeardMs_ >= kQuietBeforePingMs) Ping();
    return;
  }
  // Anything heard since the ping went out shows the link lives (the answer queues behind it).
  if (now - pingSentMs_ >= kReplyDeadlineMs && lastHeardMs_ <= pingSentMs_) {
    transport_->Close();
    BeginAway("the server has not answered for " + std::to_string((now - lastHeardMs_) / 1000) + " s");
  }
}

bool RoomClient::HasPending() const {
  return state_ == RoomState::Connecting || state_ == RoomState::Joining || state_ == RoomState::Leaving ||
         state_ == RoomState::Away || state_ == RoomState::Rejoining || !awaiting_.empty() || transport_->HasPending();
}

// Starts the countdown for taking the seat back. Raises not yet confirmed are kept on purpose, for
// Rejoined to send again, while requests still waiting are forgotten because their answers
// belonged to the lost connection. Callbacks run last, when the state and the deadline are already
// in place.
void RoomClient::BeginAway(const std::string& cause) {
  const int64_t now = Now();
  state_ = RoomState::Away;
  awayUntilMs_ = now + rejoinGraceMs_;
  nextTryMs_ = now + kFirstRetryMs;
  retryMs_ = kFirstRetryMs * 2;  // the wait after a failed attempt, doubling to kLongestRetryMs
  trying_ = false;
  awaiting_.clear();
  pingId_ = 0;
  serverCause_.clear();
  LogLine("room service: connection lost in room " + room_.name + " (" + cause + "); taking the seat back within " +
          std::to_string(rejoinGraceMs_ / 1000) + " s");
  const int seconds = WholeSecondsLeft(awayUntilMs_, now);
  Notify([&](RoomCallbacks& t) { t.OnConnectionAway(seconds); });
}

// Runs the retries while the seat is held. The end of the grace is checked before anything else,
// so no attempt starts after it and one still running is cut off.
void RoomClient::TickAway() {
  if (state_ != RoomState::Away && state_ != RoomState::Rejoining) return;
  const int64_t now = Now();
  if (now >= awayUntilMs_) {
    transport_->Close();
    EndConnection("the connection was lost and the seat's grace is over");
    return;
  }
  if (state_ == RoomState::Away && !trying_ && now >= nextTryMs_) {
    // Marks the attempt as running; otherwise the next Poll would open the transport again while
    // it is still connecting.
    trying_ = true;
    // Not restarted when the connection comes up, so kAttemptMs covers connecting and the answer
    // to the rejoin request together.
    attemptStartMs_ = now;
    transport_->Open(endpoint_);
    return;
  }
  // A network that swallows packets holds an attempt open for ever: it gets a limit.
  if ((trying_ || state_ == RoomState::Rejoining) && now - attemptStartMs_ >= kAttemptMs) {
    transport_->Close();
    AttemptFailed();
  }
}

// Reached from the attempt limit and from a close while the seat is held.
void RoomClient::AttemptFailed() {
  // The next attempt after a longer wait, up to the grace's end (TickAway).
  trying_ = false;
  state_ = RoomState::Away;
  awaiting_.clear();
  pingId_ = 0;
  // Uses the current wait, then doubles it for the next failure. BeginAway starts it at twice
  // kFirstRetryMs, so the waits after failures run 2, 4, 8 times that value until kLongestRetryMs
  // caps them.
  nextTryMs_ = Now() + retryMs_;
  retryMs_ = std::min(retryMs_ * 2, kLongestRetryMs);
}

bool RoomClient::Ping() {
  if (pingId_ != 0 || !IsConnected()) return false;
  // SendRequest hands out nextId_ and then advances it, so the id has to be read before the call.
  int id = nextId_;
  if (!SendRequest(protocol::Ping{}, true)) return false;
  pingId_ = id;
  pingSentMs_ = Now();
  // Marks which raises went out before this ping. After raises 0, 1 and 2 the mark is 3; if raise
  // 3 follows the ping, the answer confirms 0 to 2 and raise 3 stays kept.
  raisesAtPing_ = raisesSent_;
  return true;
}

void RoomClient::HandleServerText(const std::string& text) {
  ++heard_;
  // Counts before parsing: even a message that cannot be read proves that the link is alive.
  lastHeardMs_ = Now();
  protocol::Parsed<protocol::ServerMessage> in = protocol::ParseServerMessage(text);
  // The id is taken off before the check for a readable message, so a garbled answer does not
  // leave its request pending.
  if (in.id) awaiting_.erase(int(*in.id));
  // pingId_ is 0 when no ping is out, so an id of 0 must not match it.
  if (in.id && int(*in.id) == pingId_ && pingId_ != 0) {
    pingId_ = 0;
    // The server answers a connection's requests in order: every raise before the ping arrived.
    while (!unconfirmedRaises_.empty() && unconfirmedRaises_.front().first < raisesAtPing_)
      unconfirmedRaises_.pop_front();
  }
  if (!in.ok()) {
    LogError("room service: dropped a message that cannot be read: " + in.error);
    return;
  }
  std::visit([this](const auto& op) { Handle(op); }, in->op);
}

// The same greeting has two meanings. While Away it means a retry got through, and the client asks
// for its seat; otherwise it is on the master server and the data of the last room is dropped.
void RoomClient::Handle(const protocol::Connected&) {
  if (state_ == RoomState::Away) {
    // Reconnected while the seat is held: ask for it back rather than start over.
    state_ = RoomState::Rejoining;
    trying_ = false;
    // The event count tells the server how much this client has heard. A seat resumed from the
    // file has no such count, so -1 goes in its place.
    int id = nextId_++;
    awaiting_.insert(id);
    transport_->Send(
        protocol::Serialize(protocol::ClientMessage{
            id, protocol::Rejoin{room_.name, rejoinToken_, eventsCounted_ ? eventsHeard_ : int64_t{-1}}}));
    return;
  }
  // On the master server: after the upgrade, and again after every leave.
  state_ = RoomState::Master;
  // With the token gone, a later close ends the connection instead of trying to take back a seat
  // already left.
  rejoinToken_.clear();
  othersAway_.clear();
  room_ = RoomInfo{};
  actor_ = 0;
  LogLine("room service: connected to the master server");
  Notify([](RoomCallbacks& t) { t.OnConnectedToMaster(); });
}

void RoomClient::Handle(const protocol::JoinedLobby&) {
  // A join may have been requested before this answer came; the test keeps Joining from being put
  // back to Lobby.
  if (state_ == RoomState::Master) state_ = RoomState::Lobby;
  Notify([](RoomCallbacks& t) { t.OnJoinedLobby(); });
}

void RoomClient::Handle(const protocol::JoinRandomFailed& m) {
  // The state is put back before the callbacks, so a callback can create or join a room at once.
  // It becomes Master even if the request was made from the Lobby; both accept joins.
  if (state_ == RoomState::Joining) state_ = RoomState::Master;
  LogLine("room service: no random room: " + m.reason);
  Notify([&](RoomCallbacks& t) { t.OnJoinRandomFailed(m.reason); });
}

void RoomClient::Handle(const protocol::CreateFailed& m) {
  if (state_ == RoomState::Joining) state_ = RoomState::Master;
  LogLine("room service: room not created: " + m.reason);
  Notify([&](RoomCallbacks& t) { t.OnCreateRoomFailed(m.reason); });
}

void RoomClient::Handle(const protocol::JoinFailed& m) {
  if (state_ == RoomState::Joining) state_ = RoomState::Master;
  LogLine("room service: room not joined: " + m.reason);
  Notify([&](RoomCallbacks& t) { t.OnJoinRoomFailed(m.reason); });
}

// The state stays Joining: being in the room begins with Joined, which brings the room, the actor
// number and the token.
void RoomClient::Handle(const protocol::Created&) {
  Notify([](RoomCallbacks& t) { t.OnCreatedRoom(); });
}

void RoomClient::Handle(const protocol::Joined& m) {
  room_ = FromProtocol(m.room);
  actor_ = m.actor;
  rejoinToken_ = m.rejoinToken;
  rejoinGraceMs_ = m.rejoinGraceMs;
  othersAway_.clear();
  // Raise numbers and the event count belong to one seat, so they start again at 0 with a new one.
  // A rejoin compares them with the server's figures.
  raisesSent_ = raisesAtPing_ = eventsHeard_ = 0;
  eventsCounted_ = true;
  unconfirmedRaises_.clear();
  state_ = RoomState::InRoom;
  LogLine("room service: in room " + room_.name + " as actor " + std::to_string(actor_) + " of " +
          std::to_string(room_.players.size()));
  Notify([](RoomCallbacks& t) { t.OnJoinedRoom(); });
}

void RoomClient::Handle(const protocol::Left&) {
  Notify([](RoomCallbacks& t) { t.OnLeftRoom(); });
}

void RoomClient::Handle(const protocol::Event& m) {
  // The range check protects the cast to uint8_t below, where 256 would turn into event 0.
  if (state_ != RoomState::InRoom || m.code < 0 || m.code > 255) {
    LogError("room service: dropped an event outside a room");
    return;
  }
  // Missed events replayed after a rejoin pass through here too, so the count stays right for the
  // next lost connection.
  ++eventsHeard_;
  Notify([&](RoomCallbacks& t) { t.OnEvent(uint8_t(m.code), m.content, m.actor); });
}

void RoomClient::Handle(const protocol::PlayerJoined& m) {
  if (state_ != RoomState::InRoom) return;
  RoomPlayer p{m.actor, m.userId};
  // An entry with the same actor number is replaced, so a repeated announcement does not list a
  // player twice.
  std::erase_if(room_.players, [&](const RoomPlayer& q) { return q.actor == p.actor; });
  room_.players.push_back(p);
  Notify([&](RoomCallbacks& t) { t.OnPlayerEnteredRoom(p); });
}

void RoomClient::Handle(const protocol::PlayerLeft& m) {
  if (state_ != RoomState::InRoom) return;
  othersAway_.erase(m.actor);
  // The entry is copied before it is erased, because the callbacks get the player's user id. An
  // actor not in the list is reported with user id 0.
  RoomPlayer left{m.actor, 0};
  for (const RoomPlayer& q : room_.players)
    if (q.actor == left.actor) left = q;
  std::erase_if(room_.players, [&](const RoomPlayer& q) { return q.actor == left.actor; });
  room_.master = m.master;
  Notify([&](RoomCallbacks& t) { t.OnPlayerLeftRoom(left); });
}

// Confirming the raises is done by id in HandleServerText; this just counts the answers.
void RoomClient::Handle(const protocol::Pong&) { ++pongs_; }

// Keeps the server's reason until the link closes, when EndConnection prefers it to the
// transport's own.
void RoomClient::Handle(const protocol::Disconnected& m) { serverCause_ = m.cause; }

void RoomClient::Handle(const protocol::Error& m) {
  LogError("room service error: " + m.reason);
  // A request answered with an error leaves the client where it was before the request.
  if (state_ == RoomState::Joining) state_ = RoomState::Master;
}

void RoomClient::Handle(const protocol::Refused& m) {
  LogError("room service refused event " + std::to_string(m.code) + ": " + m.reason);
  // A code that does not fit the callback's uint8_t is logged but not passed on.
  if (m.code >= 0 && m.code <= 255) Notify([&](RoomCallbacks& t) { t.OnEventRefused(uint8_t(m.code), m.reason); });
}

void RoomClient::Handle(const protocol::PlayerAway& m) {
  if (state_ != RoomState::InRoom) return;
  LogLine("room service: actor " + std::to_string(m.actor) + " lost its connection; its seat is held " +
          std::to_string(m.graceMs) + " ms");
  // The server sends a duration, turned here into a deadline on this client's clock, so the two
  // clocks need not agree.
  othersAway_[m.actor] = Now() + m.graceMs;
  Notify([&](RoomCallbacks& t) { t.OnPlayerAway(m.actor, m.graceMs); });
}

void RoomClient::Handle(const protocol::PlayerBack& m) {
  if (state_ != RoomState::InRoom) return;
  LogLine("room service: actor " + std::to_string(m.actor) + " is back");
  othersAway_.erase(m.actor);
  Notify([&](RoomCallbacks& t) { t.OnPlayerBack(m.actor); });
}

// Takes the seat back in a fixed order: room and state first, then OnRejoined, the missed events,
// our lost raises, the raises made while away, and the turn clock last. A seat resumed from the
// file instead takes the whole match from the server and stops after OnRejoined.
void RoomClient::Handle(const protocol::Rejoined& m) {
  if (state_ != RoomState::Rejoining) return;
  // Reads and clears the flag in one step, so a later rejoin in the same run counts as an ordinary
  // one.
  const bool fromSave = std::exchange(resumingFromSave_, false);
  if (fromSave && !m.match) {
    // Nothing here to rebuild the match from: the seat is of no use to this run.
    transport_->Close();
    EndConnection("the server did not say how the match stands");
    return;
  }
  room_ = FromProtocol(m.room);
  actor_ = m.actor;
  state_ = RoomState::InRoom;
  othersAway_.clear();
  LogLine("room service: back in room " + room_.name + " as actor " + std::to_string(actor_) + " with " +
          std::to_string(m.missed.size()) + " missed events" + (fromSave ? " and the match so far" : ""));
  if (fromSave) {
    // The match so far holds every move the missed events carry: they are not handed on again.
    resumedMatch_ = m.match;
    resumedTurnRunMs_ = m.turnRunMs;
    // The new run has sent nothing itself, but the seat has; numbering goes on from the server's
    // count.
    if (m.raisesHeard >= 0) raisesSent_ = raisesAtPing_ = m.raisesHeard;
    Notify([](RoomCallbacks& t) { t.OnRejoined(); });
    return;
  }
  Notify([](RoomCallbacks& t) { t.OnRejoined(); });
  for (const protocol::Event& e : m.missed) {
    if (state_ != RoomState::InRoom) return;  // a callback left the room
    Handle(e);
  }
  if (m.raisesHeard >= 0) {
    // What the server has not had of ours goes again, in order, before what waited meanwhile.
    std::vector<std::string> again;
    // A gap means that copies were pushed out of the bounded list. With 5 raises heard and 8 as
    // the oldest copy, numbers 5, 6 and 7 are lost.
    if (!unconfirmedRaises_.empty() && unconfirmedRaises_.front().first > m.raisesHeard)
      LogError("room service: " + std::to_string(unconfirmedRaises_.front().first - m.raisesHeard) +
               " events sent before the connection was lost are no longer kept and cannot be sent again");
    for (auto& [n, text] : unconfirmedRaises_)
      if (n >= m.raisesHeard) again.push_back(std::move(text));
    unconfirmedRaises_.clear();
    // The number of raises heard is also the number of the next one expected. With 5 heard and 3
    // to 7 kept, 3 and 4 are dropped, and 5, 6 and 7 go out again under the same numbers, since
    // SendRaise counts on from 5.
    raisesSent_ = raisesAtPing_ = m.raisesHeard;
    if (!again.empty()) LogLine("room service: sending " + std::to_string(again.size()) + " events again");
    for (std::string& text : again) SendRaise(std::move(text));
  }
  // The list is emptied before the sending starts. Coming after the repeated raises keeps the
  // order in which the moves were made.
  for (std::string& text : std::exchange(heldRaises_, {})) SendRaise(std::move(text));
  if (m.turnRunMs >= 0) Notify([&](RoomCallbacks& t) { t.OnServerTurnClock(m.turnRunMs); });
}

// Describes the current seat for the file, or nothing when it could not be taken back.
// graceEndsAtMs is left at 0 for the caller to fill in; saved like that, SeatToResume would find
// the grace over.
std::optional<HeldSeat> RoomClient::SeatToKeep() const {
  if (!HoldsRoom() || rejoinToken_.empty() || rejoinGraceMs_ <= 0) return std::nullopt;
  HeldSeat seat;
  seat.room = room_.name;
  seat.actor = actor_;
  seat.token = rejoinToken_;
  for (const RoomPlayer& p : room_.players)
    if (p.actor == actor_) seat.userId = p.userId;
  seat.host = endpoint_.host;
  seat.port = endpoint_.port;
  seat.tls = endpoint_.tls;
  return seat;
}

// Puts a fresh client into the position of one that has just lost its connection, so the normal
// retry code does the rest. msLeft is the remaining grace and must be above 0; the caller works it
// out from the stored wall-clock end.
bool RoomClient::ResumeSeat(const HeldSeat& seat, int64_t msLeft) {
  if (state_ != RoomState::NotConnected || msLeft <= 0 || seat.token.empty()) return false;
  endpoint_.host = seat.host;
  endpoint_.port = seat.port;
  endpoint_.tls = seat.tls;
  room_ = RoomInfo{};
  room_.name = seat.room;
  actor_ = seat.actor;
  rejoinToken_ = seat.token;
  rejoinGraceMs_ = msLeft;
  eventsCounted_ = false;
  resumingFromSave_ = true;
  resumedMatch_.reset();
  resumedTurnRunMs_ = -1;
  raisesSent_ = raisesAtPing_ = eventsHeard_ = 0;
  unconfirmedRaises_.clear();
  heldRaises_.clear();
  // As after a lost connection, with the first attempt at once.
  BeginAway("taking back the seat this device kept");
  // Must follow BeginAway, which sets a first wait; this overrides it so that the next Poll opens
  // the connection.
  nextTryMs_ = Now();
  return true;
}

// A refusal is final: no further attempt is made, even if some of the grace is left.
void RoomClient::Handle(const protocol::RejoinFailed& m) {
  if (state_ != RoomState::Rejoining) return;
  transport_->Close();
  EndConnection("the seat could not be taken back: " + m.reason);
}

// What a close means depends on the state: nothing when already disconnected, a failed attempt
// while the seat is held, the start of the grace in a room with a token, and the end of the
// connection otherwise.
void RoomClient::HandleClosed(const std::string& cause) {
  if (state_ == RoomState::NotConnected) return;
  if (state_ == RoomState::Away || state_ == RoomState::Rejoining) return AttemptFailed();
  if (state_ == RoomState::InRoom && !rejoinToken_.empty() && rejoinGraceMs_ > 0) return BeginAway(cause);
  EndConnection(cause);
}

// The common end of a connection. The guard at the top means one OnDisconnected per connection,
// and the state is already NotConnected when callbacks run, so a callback may connect again.
void RoomClient::EndConnection(const std::string& cause) {
  if (state_ == RoomState::NotConnected) return;
  bool wasInRoom = state_ == RoomState::InRoom;
  RoomInfo room = room_;
  state_ = RoomState::NotConnected;
  room_ = RoomInfo{};
  actor_ = 0;
  awaiting_.clear();
  pingId_ = 0;
  // Chosen before serverCause_ is cleared; the server's own reason wins over the local one.
  std::string why = serverCause_.empty() ? cause : serverCause_;
  serverCause_.clear();
  rejoinToken_.clear();
  heldRaises_.clear();
  othersAway_.clear();
  trying_ = false;
  resumingFromSave_ = false;
  (void)wasInRoom;
  LogLine("room service: connection ended: " + why);
  Notify([&](RoomCallbacks& t) { t.OnDisconnected(why); });
}

// Works out host, port and TLS from the override address, or from serverIP when that is empty.
// Parts not given follow the web address: a bare host beside an https back end on port 8443 gets
// TLS and 8443. `out` is written only after the checks have passed.
bool RoomEndpointFromServerIP(const std::string& serverIP, const std::string& overrideAddress,
                              const std::string& webBaseAddress, RoomEndpoint& out, std::string& error) {
  static const std::regex withScheme(R"(^(wss?)://([A-Za-z0-9.\-]+|\[[0-9A-Fa-f:]+\])(?::([0-9]{1,5}))?/?$)");
  // The empty first group keeps the numbering equal to withScheme, so groups 1 to 3 are scheme,
  // host and port whichever pattern matched.
  static const std::regex bare(R"(^()([A-Za-z0-9.\-]+|\[[0-9A-Fa-f:]+\])(?::([0-9]{1,5}))?$)");
  static const std::regex base(R"(^https?://(?:[A-Za-z0-9.\-]+|\[[0-9A-Fa-f:]+\])(?::([0-9]{1,5}))?(/.*)?$)");
  const std::string& address = overrideAddress.empty() ? serverIP : overrideAddress;
  std::smatch m;
  if (!std::regex_match(address, m, withScheme) && !std::regex_match(address, m, bare)) {
    error = "room service address \"" + address + "\" is not a host, host:port, ws://host:port or wss://host:port";
    return false;
  }
  std::string scheme = m[1];
  std::string host = m[2];
  std::string port = m[3];
  bool webIsTls = webBaseAddress.rfind("https://", 0) == 0;
  // The room service shares the web API's listener, so it speaks TLS when the web API does. A
  // plain ws:// beside an https back end would send the device credential in the clear: refused.
  if (scheme == "ws" && webIsTls) {
    error = "room service address \"" + address + "\" is plain ws:// while the back end is https";
    return false;
  }
  bool tls = scheme == "wss" || (scheme.empty() && webIsTls);
  if (port.empty()) {
    std::smatch b;
    // An explicit port in the web address is taken over even when the scheme was given here;
    // failing that, the default follows TLS, 443 or 80.
    if (std::regex_match(webBaseAddress, b, base) && b[1].matched) port = b[1];
    else port = tls ? "443" : "80";
  }
  // The patterns limit the port to five digits, so stol cannot overflow; 0 and 65536 to 99999 are
  // caught by the range check.
  long p = std::stol(port);
  if (p < 1 || p > 65535) {
    error = "room service port " + port + " is out of range";
    return false;
  }
  if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  out.host = host;
  out.port = uint16_t(p);
  out.tls = tls;
  return true;
}

}  // namespace backend::rooms
