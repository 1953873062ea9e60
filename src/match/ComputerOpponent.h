#pragma once
// The computer as the opponent (Black) of a local match: waits 3 s, chooses the heuristic or the
// search by the match's context, plays the move, and passes the turn 2 s after its marble went
// down. (The disguised match's computer plays on the server, seated in the match's room.)
#include <atomic>
#include <memory>
#include <optional>

#include "backend/UserManager.h"
#include "match/Opponent.h"
#include "platform/core/GameObject.h"
#include "platform/core/Routine.h"
#include "rules/BoardHelper.h"
#include "rules/DecisionContext.h"
#include "rules/SearchClock.h"

namespace AI_Korvish {
class AI;
}

namespace match {

// The engine's clock as the search's clock: under the virtual clock the computer thinks for
// virtual seconds. The opponent writes it each frame; the search reads it from its worker thread.
class EngineSearchClock final : public AI_Korvish::SearchClock {
 public:
  double NowSeconds() const override { return now_.load(); }
  void Set(double seconds) { now_.store(seconds); }

 private:
  std::atomic<double> now_{0.0};
};

class ComputerOpponent final : public platform::Component, public Opponent {
 public:
  // LocalAI.
  backend::GameMode mode = backend::LocalAI;
  // Search one root move per frame on the main thread instead of on the worker. Under the
  // virtual clock this is the default: the search then sees the same clock readings however
  // fast the machine is, so a scripted match gets the same moves at the same virtual times.
  bool searchInLockstep = false;

  // Which opponent played the last turn, for the automation state and tests.
  std::optional<AI_Korvish::OpponentKind> lastKind;

  ComputerOpponent();
  ~ComputerOpponent() override;
  void Awake() override;
  void Update() override;

  void TurnBegins(const AI_Korvish::MatchState& state) override;
  void TurnConfirmed(const AI_Korvish::MatchMove& move) override;
  void MatchOver() override;
  void Describe(nlohmann::json& state) const override;

  // True while the search works on its worker thread.
  bool IsSearching() const;

 private:
  platform::Routine TurnRoutine(AI_Korvish::BoardHelper::Grid grid);

  bool over_ = false;
  EngineSearchClock searchClock_;
  std::unique_ptr<AI_Korvish::AI> searchAI_;
  platform::RoutineHandle turnRoutine_;
};

}  // namespace match
