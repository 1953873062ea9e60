// The timed player with a 7 s budget from an opening, a middle game and a late position:
// the depth of the last complete pass with the pauses of a 60 fps match counted and without
// pauses, and the longest single main-thread step while it thinks, with the search on a worker
// thread (as the game runs it) and all on the main thread.
//
//   build/bin/rules_bench_timed [budget-seconds]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "BenchArgs.h"

#include "rules/AI.h"
#include "rules/Diagnostics.h"
#include "rules/FixedTimePlayer.h"

using namespace AI_Korvish;

namespace {

// Every drawn range gives its low end; difficulty 4 then thinks exactly 7 s.
class LowEnd final : public RandomSource {
public:
    int UniformInt(int lo, int) override { return lo; }
    float UniformFloat(float lo, float) override { return lo; }
};

struct Position {
    const char* name;
    uint64_t white, black;
    PieceColor toMove;
};

constexpr Position kPositions[] = {
    {"opening (1 marble)", 0x0000000080000000ull, 0x0000000000000000ull, Black},
    {"middle (12 marbles)", 0x0001891080000000ull, 0x2814402000000000ull, White},
    {"late (23 marbles)", 0x501D3808A0000000ull, 0xAE60402600000000ull, Black},
};

BoardHelper::Grid GridOf(const Board& b) {
    BoardHelper::Grid g{};
    for (int row = 0; row < 6; ++row)
        for (int col = 0; col < 6; ++col) g[row][col] = b.GetColorAt(col, 5 - row);
    return g;
}

struct FrameResult {
    int depth = 0;
    double longestStepMs = 0;
    int frames = 0;
    double seconds = 0;
};

FrameResult RunFrames(const Board& b, bool useWorker) {
    LowEnd random;
    SearchOptions options;
    options.useWorker = useWorker;
    AI ai(random, DefaultClock(), options);
    using clock = std::chrono::steady_clock;
    const auto frame = std::chrono::microseconds(16667);
    const auto start = clock::now();
    auto nextFrame = start;
    FrameResult r;
    ai.BeginDecision(b.CurrentPlayer, GridOf(b), 1, DecisionContext{LocalAI, "", 4, 0});
    for (;;) {
        const auto t0 = clock::now();
        const bool done = ai.StepDecision();
        const double ms = std::chrono::duration<double, std::milli>(clock::now() - t0).count();
        if (ms > r.longestStepMs) r.longestStepMs = ms;
        ++r.frames;
        if (done) break;
        nextFrame += frame;
        std::this_thread::sleep_until(nextFrame);
    }
    r.seconds = std::chrono::duration<double>(clock::now() - start).count();
    r.depth = ai.LastCompletedDepth();
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    double budget = 7.0;
    if (!RulesBench::ReadSecondsArgument(argc, argv, "rules_bench_timed [budget-seconds]  (default 7)", budget))
        return RulesBench::ArgumentExitCode(argc, argv);
    RulesDiagnostics::SetSink([](RulesDiagnostics::Channel, std::string_view) {});
    std::printf("budget %.1f s; frames of 1/60 s; pause after each root move 0.01 s\n", budget);
    for (const Position& p : kPositions) {
        const Board b(p.white, p.black, p.toMove, 0);
        FixedTimePlayer noPauses(p.toMove, budget);
        noPauses.SetPauseSeconds(0.0);
        noPauses.Play(b, {});
        std::printf("%s\n", p.name);
        std::printf("  without pauses                : last complete pass depth %d (%zu root moves)\n",
                    noPauses.LastCompletedDepth(), noPauses.RootMoves().size());
        if (budget != 7.0) continue;  // the frame runs use the game's own 7 s difficulty-4 budget
        const FrameResult worker = RunFrames(b, true);
        std::printf("  with pauses, worker thread    : last complete pass depth %d, longest main-thread step %.2f ms, "
                    "%d frames, %.2f s\n",
                    worker.depth, worker.longestStepMs, worker.frames, worker.seconds);
        const FrameResult single = RunFrames(b, false);
        std::printf("  with pauses, main thread only : last complete pass depth %d, longest main-thread step %.2f ms, "
                    "%d frames, %.2f s\n",
                    single.depth, single.longestStepMs, single.frames, single.seconds);
        std::fflush(stdout);
    }
    return 0;
}
