/*
 * Builds the client and its seat keeper when the component wakes, and drives both from one poller.
 * Each poll runs the client first, then the keeper, so the keeper acts on the state the new frames
 * left. The state report goes through the current service instead of this object. OnDestroy and
 * the destructor share one teardown, which may run twice.
 */
#include "backend/rooms/RoomConnection.h"

#include <chrono>

#include "backend/rooms/WebSocketTransport.h"
#include "platform/app/StateRegistry.h"
#include "platform/core/IoPollers.h"

namespace backend::rooms {

RoomConnection::RoomConnection(TransportSource makeTransport) : makeTransport_(std::move(makeTransport)) {}

RoomConnection::~RoomConnection() { Release(); }

void RoomConnection::Awake() {
  ClaimInstance();
  if (!client_) {
    std::unique_ptr<RoomTransport> t =
        makeTransport_ ? makeTransport_() : std::unique_ptr<RoomTransport>(new WebSocketTransport());
    client_ = std::make_unique<RoomClient>(std::move(t));
  }
  RoomService::SetCurrent(client_.get());
  // Wall time, because the grace end written to the file must still mean something to a later run;
  // the client's monotonic clock would not.
  if (!keeper_)
    keeper_ = std::make_unique<SeatKeeper>(*client_, HeldSeatFile::InDataFolder(), [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
          .count();
    });
  if (!pollerId_) {
    // The poller keeps raw pointers, so it must be unregistered before either object is destroyed.
    RoomClient* c = client_.get();
    SeatKeeper* k = keeper_.get();
    pollerId_ = platform::IoPollers::Get().Register({[c, k] {
                                                       c->Poll();
                                                       k->Tick();
                                                     },
                                                     [c] { return c->HasPending(); }});
  }
  platform::StateRegistry::Get().Register("rooms", [] {
    nlohmann::json j = nlohmann::json::object();
    RoomService* s = RoomService::Current();
    if (!s) return j;
    nlohmann::json st = {{"state", RoomStateName(s->State())}};
    if (const RoomInfo* r = s->CurrentRoom()) {
      st["room"] = r->name;
      st["actorCount"] = r->players.size();
      st["isMasterClient"] = s->IsMasterClient();
    }
    st["opponentAway"] = s->AwayActor() != 0;
    st["rejoinSecondsLeft"] = s->RejoinSecondsLeft();
    j["roomState"] = st;
    return j;
  });
}

void RoomConnection::OnDestroy() { Release(); }

void RoomConnection::Release() {
  if (pollerId_) platform::IoPollers::Get().Unregister(pollerId_);
  pollerId_ = 0;
  // Only the component holding the instance withdraws the "rooms" entry.
  if (instance == this) {
    ReleaseInstance();
    platform::StateRegistry::Get().Unregister("rooms");
  }
  if (client_ && RoomService::Current() == client_.get()) RoomService::SetCurrent(nullptr);
  // The keeper holds a reference to the client, so it goes first.
  keeper_.reset();
  client_.reset();
}

}  // namespace backend::rooms
