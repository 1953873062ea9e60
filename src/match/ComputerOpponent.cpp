/*
 * Plays the computer's turn as one routine that starts in TurnBegins and ends when the turn is
 * passed. After a wait the match's context picks the heuristic, which answers at once, or the
 * search, which is polled once a frame until it has decided. Both deliver the same kind of move,
 * which is checked against the board before it is played. Update keeps the search's clock moving,
 * and MatchOver can end the turn at any of its waits.
 */
#include "match/ComputerOpponent.h"

#include <stdexcept>
#include <string>

#include "backend/BackendLog.h"
#include "lobby/CityManager.h"
#include "platform/core/Engine.h"
#include "platform/system/Log.h"
#include "rules/AI.h"
#include "rules/Diagnostics.h"
#include "rules/heuristic/AI.h"

namespace match {

using namespace platform;

namespace {
double RealSeconds() { return MicrosToSeconds(Engine::Get().clock().realTime()); }

// The heuristic's move.
AI_Korvish::MatchMove HeuristicMove(const AI_Korvish::BoardHelper::Grid& grid) {
  // Row and column stay at -1 if the heuristic throws, and TurnRoutine then finds no playable
  // move.
  AI_Korvish::MatchMove out{-1, -1, "", 0};
  try {
    KorvishAI::AI heuristic;
    out = AI_Korvish::MatchMoveOf(heuristic.decisionMaker(grid, 2));
  } catch (const std::exception& e) {
    backend::LogError(std::string("the heuristic opponent found no move: ") + e.what());
  }
  return out;
}
}  // namespace

ComputerOpponent::ComputerOpponent() = default;

ComputerOpponent::~ComputerOpponent() {
  // The search may be running on its worker; it must let go before the clock it reads goes.
  searchAI_.reset();
}

void ComputerOpponent::Awake() {
  searchInLockstep = Engine::Get().clock().IsVirtual();
  // The opponents' diagnostic lines belong in the game's debug log, not on standard output.
  RulesDiagnostics::SetSink([](RulesDiagnostics::Channel channel, std::string_view text) {
    if (channel == RulesDiagnostics::Channel::LogError) Log::Error(text);
    else Log::Line(text);
  });
}

void ComputerOpponent::Update() { searchClock_.Set(RealSeconds()); }

bool ComputerOpponent::IsSearching() const { return searchAI_ && searchAI_->IsSearching(); }

void ComputerOpponent::TurnBegins(const AI_Korvish::MatchState& state) {
  link.startClock(0);
  // The routine gets its own copy of the board, as it runs on long after this call has returned.
  turnRoutine_ = StartRoutine(TurnRoutine(state.Grid()));
}

void ComputerOpponent::TurnConfirmed(const AI_Korvish::MatchMove& move) { Opponent::TurnConfirmed(move); }

// Stops the routine and also cancels the search, which may be working on its own thread and would
// not end with the routine.
void ComputerOpponent::MatchOver() {
  over_ = true;
  turnRoutine_.Stop();
  if (searchAI_) searchAI_->CancelDecision();
}

void ComputerOpponent::Describe(nlohmann::json& state) const {
  if (lastKind) state["lastOpponent"] = *lastKind == AI_Korvish::OpponentKind::Heuristic ? "heuristic" : "search";
}

Routine ComputerOpponent::TurnRoutine(AI_Korvish::BoardHelper::Grid grid) {
  co_await WaitForSeconds(3);
  if (over_) co_return;

  AI_Korvish::DecisionContext ctx;
  ctx.mode = static_cast<AI_Korvish::GameMode>(int(mode));
  auto* cities = lobby::CityManager::instance;
  // Without a city manager the choice is made for city "4" at difficulty 1.
  ctx.city = cities ? cities->currentMap : "4";
  ctx.difficulty = cities ? cities->currentDifficulty : 1;
  ctx.matchCount = backend::UserManager::instance ? backend::UserManager::instance->matchCount : 0;
  const AI_Korvish::OpponentKind kind = AI_Korvish::ChooseOpponent(ctx);
  lastKind = kind;

  AI_Korvish::MatchMove move{-1, -1, "", 0};
  if (kind == AI_Korvish::OpponentKind::Heuristic) {
    move = HeuristicMove(grid);
  } else {
    if (!searchAI_) {
      AI_Korvish::SearchOptions options;
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
      // The browser build has no threads (starting one aborts the page): the search goes one
      // root move a frame on the page's thread, between frames.
      options.useWorker = false;
#else
      options.useWorker = !searchInLockstep;
#endif
      // Built at the first turn that needs it and kept for later ones, so a change of
      // searchInLockstep after that has no effect. It reads searchClock_, which must outlive it.
      searchAI_ = std::make_unique<AI_Korvish::AI>(AI_Korvish::DefaultRandom(), searchClock_, options);
    }
    // Brought up to date first, so that the search does not begin on the reading of an earlier
    // frame.
    searchClock_.Set(RealSeconds());
    bool begun = false;
    try {
      searchAI_->BeginDecision(2, grid, 1, ctx);
      begun = true;
    } catch (const std::exception& e) {
      backend::LogError(std::string("the search opponent could not start: ") + e.what());
    }
    bool decided = false;
    // Each pass sets the clock, takes one step and gives the frame back. A failure to start or to
    // step leaves decided false, so the move keeps its -1 values.
    while (begun) {
      searchClock_.Set(RealSeconds());
      try {
        decided = searchAI_->StepDecision();
      } catch (const std::exception& e) {
        backend::LogError(std::string("the search opponent failed: ") + e.what());
        break;
      }
      if (decided) break;
      co_await NextFrame{};
      if (over_) co_return;
    }
    if (decided && searchAI_->lastMove) {
      move = AI_Korvish::MatchMoveOf(*searchAI_->lastMove);
    }
  }
  if (over_) co_return;
  // The form is tested first: a row of -1 cast to size_t would index far outside the grid. A
  // square that is not 0 is already taken.
  if (!AI_Korvish::IsWellFormed(move) || grid[size_t(move.row)][size_t(move.column)] != 0) {
    // With no move the computer's clock runs on and the time rule ends the match.
    backend::LogError("the computer returned no playable move");
    co_return;
  }
  link.play(move);
  co_await WaitForSeconds(2);
  if (over_) co_return;
  link.endTurn();
}

}  // namespace match
