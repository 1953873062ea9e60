/*
 * Turns a 6x6 grid into a move by searching on bit boards and then looking for the move that leads
 * to the chosen board. Prepare creates at most one player; DecisionMaker runs it to the end in one
 * call, while BeginDecision and repeated StepDecision calls drive it through phase_. A completed
 * decision passes through Finish, which sets lastMove. On the worker route the caller collects the
 * result or the stored exception only once the worker is no longer busy.
 */
#include "rules/AI.h"

#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

#include "rules/BoardMatrix.h"
#include "rules/Diagnostics.h"

namespace AI_Korvish {

AI* AI::instance = nullptr;

// The random source and the clock are kept as references, so both must outlive this object.
AI::AI(RandomSource& random, const SearchClock& clock, SearchOptions options)
    : random_(random), clock_(clock), options_(options) {
    instance = this;
}

AI::~AI() {
    // This has to come first: members are destroyed in reverse order, so the players would go
    // before the worker, whose job still uses them through raw pointers.
    CancelDecision();
    if (instance == this) instance = nullptr;
}

float AI::GetEasyDifficultyTime() { return random_.UniformFloat(0.5f, 0.6f); }
float AI::GetNormalDifficultyTime() { return random_.UniformFloat(0.6f, 1.0f); }
float AI::GetHardDifficultyTime() { return random_.UniformFloat(7.0f, 20.0f); }

// City "2" or difficulty 3 draws from 0.6 to 1.0, city "3" or difficulty 4 from 7 to 20.
// Everything else, including an unknown difficulty after its error is logged, ends at the last
// line with 0.5 to 0.6.
float AI::GetThinkTimeBasedOnDifficulty(const DecisionContext& context) {
    using RulesDiagnostics::Log;
    if (context.mode == FakeOnline) {
        if (context.city == "2") {
            Log("Hard");
            return random_.UniformFloat(0.6f, 1.0f);
        }
        if (context.city == "3") {
            Log("Extreme");
            return random_.UniformFloat(7.0f, 20.0f);
        }
        if (context.city == "1") Log("Normal");
        else Log("Should get here every 4 games in rasht");
    } else {
        switch (context.difficulty) {
        case 2: Log("Normal"); break;
        case 4: Log("Extreme"); return random_.UniformFloat(7.0f, 20.0f);
        case 3: Log("Hard"); return random_.UniformFloat(0.6f, 1.0f);
        default: RulesDiagnostics::LogError("Shouldn't have gotten here there is a problem with Bot difficulty"); break;
        }
    }
    return random_.UniformFloat(0.5f, 0.6f);
}

// The player is checked before anything changes, so a bad value throws and leaves a running
// decision alone. The cancel must precede the resets, because a job on the worker may still be
// using the old player. lastMove keeps its previous value until Finish.
Board AI::Prepare(int player, const BoardHelper::Grid& b, int type, const DecisionContext& context) {
    if (player != White && player != Black) throw std::invalid_argument("Invalid player: " + std::to_string(player));
    CancelDecision();
    grid_ = b;
    player_ = player;
    timed_.reset();
    fixed_.reset();
    lastCompletedDepth_ = 0;
    lastNodes_ = 0;
    lastThinkTime_ = 0.0;
    const auto color = static_cast<PieceColor>(player);
    board_ = BoardHelper::oldBoardToBitBoards(b, color);
    RulesDiagnostics::Console(board_.ToString());
    if (type == 1) {
        lastThinkTime_ = GetThinkTimeBasedOnDifficulty(context);
        timed_ = std::make_unique<FixedTimePlayer>(color, lastThinkTime_, clock_);
        timed_->SetPauseSeconds(options_.pauseSeconds);
    } else if (type == 2) {
        fixed_ = std::make_unique<FixedDepthPlayer>(color, 2);
    }
    return board_;
}

void AI::DecisionMaker(int player, const BoardHelper::Grid& b, int type, const DecisionContext& context,
                       const std::function<void(double)>& pause) {
    Prepare(player, b, type, context);
    Board result;
    if (timed_) {
        timed_->Play(board_, pause);
        result = timed_->result;
    } else if (fixed_) {
        fixed_->Play(board_);
        result = fixed_->result;
    }
    Finish(result);
}

void AI::BeginDecision(int player, const BoardHelper::Grid& b, int type, const DecisionContext& context) {
    Prepare(player, b, type, context);
    phase_ = timed_ ? Phase::NeedBegin : fixed_ ? Phase::NeedFixed : Phase::Finishing;
}

// The players are told to stop before the wait; the other way round, the caller would sit through
// the whole search. After the wait no job can write jobError_ any more, so it can be cleared.
void AI::CancelDecision() {
    if (timed_) timed_->Cancel();
    if (fixed_) fixed_->Cancel();
    if (worker_) worker_->Wait();
    jobInFlight_ = false;
    jobError_ = nullptr;
    phase_ = Phase::Idle;
}

// An inline job throws straight to the caller. On the worker the exception is stored instead, and
// AfterJob throws it again on the caller's thread. The worker is created on first use and kept for
// later decisions.
bool AI::RunJob(std::function<void()> job, bool onWorker) {
    if (!onWorker) {
        job();
        return AfterJob();
    }
    if (!worker_) worker_ = std::make_unique<SearchWorker>();
    jobInFlight_ = true;
    worker_->Submit([this, job = std::move(job)] {
        try {
            job();
        } catch (...) {
            jobError_ = std::current_exception();
        }
    });
    return false;
}

// Runs on the caller's thread once a job has finished.
bool AI::AfterJob() {
    if (jobError_) {
        // The stored error is emptied before it is thrown, so the next decision does not meet it
        // again. Phase Idle makes later StepDecision calls return true.
        std::exception_ptr error = std::exchange(jobError_, nullptr);
        phase_ = Phase::Idle;
        std::rethrow_exception(error);
    }
    if (fixed_) return Finish(fixed_->result);
    if (timed_->IsDone()) return Finish(timed_->result);
    // With a pause of 0.01, a root move that ends at 12.00 lets the next one start at 12.01.
    pauseUntil_ = clock_.NowSeconds() + timed_->PauseSeconds();
    phase_ = Phase::Pausing;
    return false;
}

// One root move of the timed player on the caller's thread.
bool AI::StepInline() {
    return RunJob([p = timed_.get()] { p->Step(); }, false);
}

bool AI::StepDecision() {
    // This check must come before the switch: phase_ stays at NeedBegin or NeedFixed while the job
    // runs, so the switch would submit it a second time.
    if (jobInFlight_) {
        if (worker_->IsBusy()) return false;
        jobInFlight_ = false;
        return AfterJob();
    }
    switch (phase_) {
    case Phase::Idle:
        return true;
    case Phase::NeedBegin:
        if (options_.useWorker) {
            std::function<void(double)> pause = options_.workerPause;
            if (!pause) pause = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
            // The job gets its own copy of the board but only a raw pointer to the player, which
            // is why Prepare and the destructor cancel before the player goes away.
            return RunJob([p = timed_.get(), board = board_, pause] { p->Play(board, pause); }, true);
        }
        // The first root move follows the preparation without a pause, as in Play().
        timed_->Begin(board_);
        // Begin may already settle the result, and then there is no root move left to search.
        if (timed_->IsDone()) return Finish(timed_->result);
        return StepInline();
    case Phase::NeedFixed:
        return RunJob([p = fixed_.get(), board = board_] { p->Play(board); }, options_.useWorker);
    case Phase::Pausing:
        if (clock_.NowSeconds() < pauseUntil_) return false;
        return StepInline();
    case Phase::Finishing:
        return Finish(Board());
    }
    return false;
}

bool AI::Finish(const Board& result) {
    if (timed_) {
        lastCompletedDepth_ = timed_->LastCompletedDepth();
        lastNodes_ = timed_->Nodes();
    } else if (fixed_) {
        lastCompletedDepth_ = fixed_->maxDepth;
        lastNodes_ = fixed_->Nodes();
    }
    lastMove = FindMove(player_, grid_, result);
    if (lastMove) RulesDiagnostics::Console(result.ToString());
    phase_ = Phase::Idle;
    return true;
}

// Only the printed marbles are compared, not the side to move or the evaluation. Different moves
// can give the same board, for instance when a turned quadrant looks unchanged, and the first one
// wins. At most 36 x 4 x 2 = 288 candidates are tried.
std::optional<DataType> AI::FindMove(int player, const BoardHelper::Grid& b, const Board& result) {
    const std::string wanted = result.ToString();
    const auto color = static_cast<PieceColor>(player);
    for (int row = 0; row < 6; ++row) {
        for (int column = 0; column < 6; ++column) {
            if (b[row][column] != 0) continue;
            for (int subBoard = 1; subBoard <= 4; ++subBoard) {
                for (int direction = 0; direction <= 1; ++direction) {
                    // Each candidate starts from a new matrix, so no earlier placement or turn
                    // carries over.
                    BoardMatrix matrix(b);
                    matrix.putMarble(player, row, column);
                    matrix.rotate(subBoard, direction);
                    if (BoardHelper::oldBoardToBitBoards(matrix.board, color).ToString() == wanted) {
                        DataType move(row, column, subBoard, direction);
                        move.setSubBoardString();
                        return move;
                    }
                }
            }
        }
    }
    return std::nullopt;
}

}  // namespace AI_Korvish
