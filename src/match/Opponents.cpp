/*
 * Maps the game mode to an opponent component and attaches it to the host.
 */
#include "match/Opponents.h"

#include "match/ComputerOpponent.h"
#include "match/LocalPlayerOpponent.h"
#include "match/RemotePlayer.h"

namespace match {

Opponent* AddOpponentFor(backend::GameMode mode, platform::GameObject* host) {
  switch (mode) {
    case backend::LocalPVP:
      return host->AddComponent<LocalPlayerOpponent>();
    case backend::LocalAI:
    case backend::FakeOnline: {
      auto* computer = host->AddComponent<ComputerOpponent>();
      // Two modes share this class, so it has to be told which one it plays.
      computer->mode = mode;
      return computer;
    }
    case backend::Online:
      return host->AddComponent<RemotePlayer>();
    default:
      // Any other mode adds nothing, so callers must be ready for null.
      return nullptr;
  }
}

}  // namespace match
