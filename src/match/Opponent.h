#pragma once
// The side of a match that this device's player does not play: a second player on the same
// device, the computer, or a player elsewhere. The match controller knows it only through this
// interface: it tells the opponent when its turn begins and what our side did, and the opponent
// answers through the OpponentLink the controller hands it, now or frames later.
#include <functional>
#include <nlohmann/json.hpp>

#include "rules/MatchState.h"

namespace match {

struct OpponentLink {
  // The opponent's turn clock starts (the enemy timer), `alreadyRun` seconds into the turn: an
  // opponent elsewhere may have started it before this device's match could show it.
  std::function<void(double alreadyRun)> startClock;
  // The opponent's whole move: the marble goes down at once, the quadrant turns half a second
  // later. The turn stays the opponent's until endTurn.
  std::function<void(const AI_Korvish::MatchMove&)> play;
  // The turn in hand (either side's) is over: the controller checks for a result and passes it.
  std::function<void()> endTurn;
  // The outcome of a connectivity test made when our side confirmed; without a connection the
  // turn stays open and may be confirmed again.
  std::function<void(bool connected)> connection;
};

class Opponent {
 public:
  virtual ~Opponent() = default;

  // Set by the controller before the first turn.
  OpponentLink link;

  // True when touches on this device play the opponent's side too (two players, one device).
  virtual bool PlaysByTouch() const { return false; }
  // The opponent's turn begins; `state` is the match as it stands.
  virtual void TurnBegins(const AI_Korvish::MatchState& state) = 0;
  // Our side's turn clock has started.
  virtual void OwnTurnBegins() {}
  // The match has started with White to move: from now on the opponent may act through `link`.
  virtual void MatchStarted() {}
  // A turn played by touch was confirmed with this move; pass the turn when it may be passed.
  virtual void TurnConfirmed(const AI_Korvish::MatchMove& /*move*/) { link.endTurn(); }
  // The match has a result or the scene closes: stop any work in flight.
  virtual void MatchOver() {}
  // Adds the opponent's own fields to the automation state.
  virtual void Describe(nlohmann::json& /*state*/) const {}
};

}  // namespace match
