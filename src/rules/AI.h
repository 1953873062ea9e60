#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "rules/Board.h"
#include "rules/BoardHelper.h"
#include "rules/DataType.h"
#include "rules/DecisionContext.h"
#include "rules/FixedDepthPlayer.h"
#include "rules/FixedTimePlayer.h"
#include "rules/RandomSource.h"
#include "rules/SearchClock.h"
#include "rules/SearchWorker.h"

namespace AI_Korvish {

struct SearchOptions {
    // Run the search on a background thread so the frame loop keeps drawing. Without it every
    // root move is searched inside one StepDecision() call, as long as that takes.
    bool useWorker = true;
    // The least real time between two root moves of the timed player.
    double pauseSeconds = 0.01;
    // How the worker waits out a pause; empty: it sleeps for that long. Tests hand in a function
    // that moves their clock instead.
    std::function<void(double)> workerPause;
};

// The search opponent's decision maker: from the match's 6x6 grid to a move.
//
// Frame-driven use (what the match does, once per frame from its routine):
//   ai.BeginDecision(2, grid, 1, context);
//   while (!ai.StepDecision()) co_await NextFrame();
//   play *ai.lastMove (or handle its absence)
//
// With the worker (the default) the whole timed search, pauses included, runs on the AI's own
// thread and StepDecision() only looks whether it has finished. Without it, StepDecision()
// searches one root move per call and waits for the pause between calls.
class AI {
public:
    static AI* instance;

    std::optional<DataType> lastMove;  // empty when no move was found

    explicit AI(RandomSource& random = DefaultRandom(), const SearchClock& clock = DefaultClock(),
                SearchOptions options = {});
    ~AI();
    AI(const AI&) = delete;
    AI& operator=(const AI&) = delete;

    float GetThinkTimeBasedOnDifficulty(const DecisionContext& context);
    float GetEasyDifficultyTime();
    float GetNormalDifficultyTime();
    float GetHardDifficultyTime();

    // player: 1 White or 2 Black (anything else throws std::invalid_argument); b: [row][column],
    // 0 empty, 1 White, 2 Black; type: 1 timed player, 2 depth-2 player, anything else no search.
    void BeginDecision(int player, const BoardHelper::Grid& b, int type, const DecisionContext& context);
    // Advances the decision by at most one root move; true once lastMove holds the outcome.
    bool StepDecision();
    bool IsDeciding() const { return phase_ != Phase::Idle || jobInFlight_; }
    // True while a search step runs on the worker thread.
    bool IsSearching() const { return jobInFlight_; }
    // Abandons a running decision; lastMove is left as it was.
    void CancelDecision();

    // The whole decision on the calling thread; pause(seconds) runs between root moves.
    void DecisionMaker(int player, const BoardHelper::Grid& b, int type, const DecisionContext& context,
                       const std::function<void(double)>& pause = {});

    // The first move, in row, column, subBoard, direction order, whose result prints like result.
    static std::optional<DataType> FindMove(int player, const BoardHelper::Grid& b, const Board& result);

    // Statistics of the last decision.
    int LastCompletedDepth() const { return lastCompletedDepth_; }
    int64_t LastNodes() const { return lastNodes_; }
    double LastThinkTime() const { return lastThinkTime_; }

private:
    enum class Phase { Idle, NeedBegin, NeedFixed, Pausing, Finishing };

    bool StepInline();

    Board Prepare(int player, const BoardHelper::Grid& b, int type, const DecisionContext& context);
    bool RunJob(std::function<void()> job, bool onWorker);
    bool AfterJob();
    bool Finish(const Board& result);

    RandomSource& random_;
    const SearchClock& clock_;
    SearchOptions options_;
    std::unique_ptr<SearchWorker> worker_;
    std::unique_ptr<FixedTimePlayer> timed_;
    std::unique_ptr<FixedDepthPlayer> fixed_;
    std::exception_ptr jobError_;
    bool jobInFlight_ = false;
    Phase phase_ = Phase::Idle;
    BoardHelper::Grid grid_{};
    int player_ = 0;
    Board board_;
    double pauseUntil_ = 0.0;
    int lastCompletedDepth_ = 0;
    int64_t lastNodes_ = 0;
    double lastThinkTime_ = 0.0;
};

}  // namespace AI_Korvish
