#pragma once
// The notice over an online match that the connection to the server is gone: shown within about
// two seconds of the server closing the connection or falling silent, hidden again when it is
// heard from. While the seat is held for a rejoin it says so with the seconds left, and likewise
// when the opponent's connection is lost. It only tells; what the match does next is the match's
// own business.
#include <cstdint>
#include <functional>
#include <string>

#include "backend/rooms/RoomCallbacks.h"
#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"
#include "platform/core/Routine.h"
#include "platform/ui/Text.h"

namespace match {

class ConnectionNotice : public platform::Component, public backend::rooms::RoomCallbacks, public platform::Instance<ConnectionNotice> {
 public:

  enum class Shown { None, Lost, Reconnecting, OpponentAway };

  // The banner (hidden until the connection is lost) and its label, with the texts it shows: the
  // last two have "{0}" where the seconds left go, written by `digits`.
  platform::GameObject* banner = nullptr;
  platform::Text* label = nullptr;
  std::string lostText, reconnectingText, opponentAwayText;
  std::function<std::string(std::string)> digits;
  // How often the server is asked for a sign of life, and how long it may stay silent.
  double pingSeconds = 0.4;
  double silentSeconds = 1.2;
  // Only a match over the room service has a connection to lose (set where it is built).
  bool playedInRoom = false;

  ConnectionNotice() = default;
  ConnectionNotice(const ConnectionNotice&) = delete;
  ~ConnectionNotice() override;
  void Awake() override;
  void Start() override;
  void OnDestroy() override;
  void OnDisconnected(const std::string& cause) override;

  bool isShowing() const;
  Shown shown() const { return shown_; }

 private:
  platform::Routine WatchRoutine();
  void Show(bool lost);
  void Show(Shown what, int seconds);
  Shown shown_ = Shown::None;
  int seconds_ = -1;
  void Release();
  bool watching_ = false;
  uint64_t lastHeard_ = 0;
};

}  // namespace match
