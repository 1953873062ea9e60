#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "rules/Board.h"
#include "rules/NegamaxSearch.h"
#include "rules/SearchClock.h"

namespace AI_Korvish {

// Iterative deepening under a time budget, one root move per step. Between two steps the caller
// pauses (the budget includes the pauses), so the search can be spread over frames:
//
//   player.Begin(board);
//   while (!player.IsDone()) { wait PauseSeconds of real time; player.Step(); }
//   use player.result
//
// Step() may run on another thread as long as only one call runs at a time and nothing else
// touches the player meanwhile; the moves chosen do not depend on the thread.
class FixedTimePlayer {
public:
    Board result;
    double startTime;
    double thinkTimeSeconds;
    PieceColor Color;

    // Throws std::invalid_argument("Think time must be greater than 0") for a budget <= 0.
    FixedTimePlayer(PieceColor c, double thinkTimeSeconds, const SearchClock& clock = DefaultClock());

    // Prepares the root moves (throws std::logic_error when b.CurrentPlayer is not Color). Ends
    // the decision at once when no move is safe.
    void Begin(const Board& b);
    // Searches the next root move. Returns true when the decision is complete.
    bool Step();
    bool IsDone() const { return done_; }
    // The least real time to wait after a step that did not end the decision.
    double PauseSeconds() const { return pauseSeconds_; }
    void SetPauseSeconds(double seconds) { pauseSeconds_ = seconds; }

    // Runs the whole decision, calling pause(PauseSeconds()) between steps.
    void Play(const Board& b, const std::function<void(double)>& pause);

    int32_t AlphaBeta(const Board& b, int depth, int32_t alpha, int32_t beta);

    // The depth of the pass that will run next and of the last complete pass (0: none).
    int CurrentDepth() const { return depth_; }
    int LastCompletedDepth() const { return lastCompletedDepth_; }
    // The root moves in their current order, with their stored scores.
    const std::vector<Board>& RootMoves() const { return moves_; }
    int64_t Nodes() const { return search_.nodes; }

    void Cancel() { cancelled_.store(true); }

private:
    const SearchClock& clock_;
    NegamaxSearch search_;
    std::atomic<bool> cancelled_{false};
    std::vector<Board> moves_;
    Board best_;
    Board lastCompleted_;
    int32_t localAlpha_ = 0;
    size_t index_ = 0;
    int depth_ = 1;
    int lastCompletedDepth_ = 0;
    bool begun_ = false;
    bool done_ = false;
    double pauseSeconds_ = 0.01;

    void Finish(const Board& move);
};

}  // namespace AI_Korvish
