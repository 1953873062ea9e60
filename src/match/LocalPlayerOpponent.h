#pragma once
// A second player on the same device: the touches play both sides, and each turn's clock starts
// with the turn.
#include "match/Opponent.h"
#include "platform/core/GameObject.h"

namespace match {

class LocalPlayerOpponent final : public platform::Component, public Opponent {
 public:
  bool PlaysByTouch() const override { return true; }
  void TurnBegins(const AI_Korvish::MatchState&) override { link.startClock(0); }
};

}  // namespace match
