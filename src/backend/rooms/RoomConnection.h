#pragma once
// The run-long owner of the room service: makes the client (over a WebSocket unless a test
// supplies another transport), makes it the service of the run, and lets the engine poll it once
// per frame, so every room callback lands on the main thread between frames. Exposes the
// connection's state to the automation channel as "roomState".
#include <functional>
#include <memory>

#include "backend/rooms/RoomClient.h"
#include "backend/rooms/SeatKeeper.h"
#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"

namespace backend::rooms {

class RoomConnection : public platform::Component, public platform::Instance<RoomConnection> {
 public:
  // Makes the transport the client talks through when the component wakes; empty means a
  // WebSocket. Tests build the component with a scripted one.
  using TransportSource = std::function<std::unique_ptr<RoomTransport>()>;

  explicit RoomConnection(TransportSource makeTransport = {});
  ~RoomConnection() override;
  RoomConnection(const RoomConnection&) = delete;
  RoomConnection& operator=(const RoomConnection&) = delete;
  void Awake() override;
  void OnDestroy() override;

  RoomClient* client() { return client_.get(); }
  // The seat of the match in play kept in the data folder (nullptr before Awake).
  SeatKeeper* seatKeeper() { return keeper_.get(); }

 private:
  void Release();
  TransportSource makeTransport_;
  std::unique_ptr<RoomClient> client_;
  std::unique_ptr<SeatKeeper> keeper_;
  int pollerId_ = 0;
};

}  // namespace backend::rooms
