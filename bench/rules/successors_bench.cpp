// Successor generation (duplicate removal and scoring included) on a fixed set of middle-game
// positions: the library against the plain form, in one run, on one core.
//
//   build/bin/rules_bench_successors [seconds-per-measurement]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "BenchArgs.h"
#include "BenchPositions.h"
#include "LiteralGeneration.h"
#include "rules/Board.h"

using namespace AI_Korvish;

namespace {

// Times two ways of generating the successors of the same positions and prints both rates and
// their ratio. Before the timing, main runs one round of each form and stops if the totals differ,
// since rates for unequal work could not be compared. Measure then repeats whole rounds until the
// requested time has passed. It can overrun by up to one round, so the rates divide by the elapsed
// time it returns, not by the requested one.
template <typename F>
double Measure(double seconds, uint64_t& successors, F&& generateAll) {
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    successors = 0;
    double elapsed = 0;
    // The test comes last, so even a tiny time limit runs one full round and the count belongs to
    // complete rounds.
    do {
        successors += generateAll();
        elapsed = std::chrono::duration<double>(clock::now() - start).count();
    } while (elapsed < seconds);
    return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 2.0;
    if (!RulesBench::ReadSecondsArgument(argc, argv, "rules_bench_successors [seconds-per-measurement]  (default 2)",
                                         seconds))
        return RulesBench::ArgumentExitCode(argc, argv);
    const std::vector<Board> positions = RulesBench::RandomPositions(64, 8, 20, 20261222);
    uint64_t empties = 0;
    for (const Board& b : positions) empties += 36 - b.NumWhite() - b.NumBlack();

    // One buffer serves every library call, while the plain form returns a new vector each time;
    // that allocation is part of its measured cost.
    auto buffer = std::make_unique<SuccessorBuffer>();
    uint64_t perRound = 0, literalPerRound = 0;
    for (const Board& b : positions) {
        perRound += static_cast<uint64_t>(b.GenerateSubBoards(*buffer));
        literalPerRound += LiteralRules::GenerateSubBoards(b).size();
    }
    // Only the totals are compared, not the boards themselves.
    if (perRound != literalPerRound) {
        std::fprintf(stderr, "the two forms disagree: %llu vs %llu successors\n", (unsigned long long)perRound,
                     (unsigned long long)literalPerRound);
        return 1;
    }

    uint64_t fastCount = 0, literalCount = 0;
    // Writes to a volatile must be kept, so the compiler cannot drop the generated scores as
    // unused. Both loops read entry 0, so each position needs at least one successor.
    volatile int32_t sink = 0;
    const double fastTime = Measure(seconds, fastCount, [&] {
        uint64_t n = 0;
        for (const Board& b : positions) {
            n += static_cast<uint64_t>(b.GenerateSubBoards(*buffer));
            sink = sink + buffer->boards[0].Evaluation;
        }
        return n;
    });
    const double literalTime = Measure(seconds, literalCount, [&] {
        uint64_t n = 0;
        for (const Board& b : positions) {
            const std::vector<Board> list = LiteralRules::GenerateSubBoards(b);
            n += list.size();
            sink = sink + list[0].Evaluation;
        }
        return n;
    });
    const double fastRate = fastCount / fastTime;
    const double literalRate = literalCount / literalTime;
    std::printf("positions           : %zu (%.1f empty cells on average)\n", positions.size(),
                static_cast<double>(empties) / positions.size());
    std::printf("successors per round: %llu\n", (unsigned long long)perRound);
    std::printf("library             : %.2f million successors/s\n", fastRate / 1e6);
    std::printf("plain form          : %.2f million successors/s\n", literalRate / 1e6);
    // Above 1 the library is the faster form.
    std::printf("ratio               : %.2f\n", fastRate / literalRate);
    return 0;
}
