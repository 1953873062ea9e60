#pragma once
// The notice over an online match that the connection to the server is gone: shown within about
// two seconds of the server closing the connection or falling silent, hidden again when it is
// heard from. It only tells; what the match does next is the match's own business.
#include <cstdint>

#include "backend/rooms/RoomCallbacks.h"
#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"
#include "platform/core/Routine.h"

namespace match {

class ConnectionNotice : public platform::Component, public backend::rooms::RoomCallbacks, public platform::Instance<ConnectionNotice> {
 public:

  // The banner (hidden until the connection is lost).
  platform::GameObject* banner = nullptr;
  // How often the server is asked for a sign of life, and how long it may stay silent.
  double pingSeconds = 0.4;
  double silentSeconds = 1.2;

  ConnectionNotice() = default;
  ConnectionNotice(const ConnectionNotice&) = delete;
  ~ConnectionNotice() override;
  void Awake() override;
  void Start() override;
  void OnDestroy() override;
  void OnDisconnected(const std::string& cause) override;

  bool isShowing() const;

 private:
  platform::Routine WatchRoutine();
  void Show(bool lost);
  void Release();
  bool watching_ = false;
  uint64_t lastHeard_ = 0;
};

}  // namespace match
