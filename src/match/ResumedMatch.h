#pragma once
// A match taken back from the server's word alone: a game started again within the grace has
// nothing of the match but what `rejoined` carries (the match so far). This rebuilds from it the
// setup the match's screens start from and the rules' state with every move replayed, and checks
// that what it was told makes one match this device plays.
#include <cstdint>
#include <optional>
#include <string>

#include "backend/UserManager.h"
#include "rules/MatchState.h"
#include "shared/protocol/RoomMessages.h"

namespace match {

struct ResumedMatch {
  // Online, this device's colour, the opponent as it showed itself, the match number; nobody to
  // wait for on the loading screen (the other device is in the match already).
  backend::MatchSetup setup;
  std::string city;
  AI_Korvish::MatchState state;        // the moves replayed from the empty board
  backend::PlayerColor toAct = backend::NotSet;  // the side that must act now (NotSet: decided)
  bool mustPass = false;               // that side placed and owes the ChangeTurn
  bool timerSent = false;              // that side's StartEnemyTimer of the open turn went out
  int64_t turnRunMs = -1;              // how long the open turn has run by the server's clock
};

// Nothing, with `error`, when the match so far is not one this device (actor `myActor`) plays:
// it is not one of its two players, the players are not two, a move is illegal, or whose turn
// it is does not follow from the moves.
std::optional<ResumedMatch> ResumeFrom(const korvish::protocol::MatchSoFar& soFar, int myActor, int64_t turnRunMs,
                                       std::string& error);

}  // namespace match
