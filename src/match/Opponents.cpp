#include "match/Opponents.h"

#include "match/ComputerOpponent.h"
#include "match/LocalPlayerOpponent.h"
#include "match/RemotePlayer.h"

namespace match {

Opponent* AddOpponentFor(backend::GameMode mode, platform::GameObject* host) {
  switch (mode) {
    case backend::LocalPVP:
      return host->AddComponent<LocalPlayerOpponent>();
    case backend::LocalAI: {
      auto* computer = host->AddComponent<ComputerOpponent>();
      computer->mode = mode;
      return computer;
    }
    // The disguised match's computer plays on the server, seated in the room as a human would be.
    case backend::Online:
    case backend::FakeOnline:
      return host->AddComponent<RemotePlayer>();
    default:
      return nullptr;
  }
}

}  // namespace match
