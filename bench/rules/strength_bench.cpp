// Seeded games between the computer opponents, colours alternating, with the thinking times the
// game gives each difficulty. Slow by nature (difficulty 4 thinks 7-20 s a move).
//
//   build/bin/rules_bench_strength --pair heuristic:2 --games 20 --jobs 4 [--seed 1] [--frames]
//
// Pauses between root moves last 0.01 s, as the game's worker thread waits them; --frames makes
// each last a whole 60 fps frame instead, as a search on the main thread would.
//
// Each game line and the final table are printed as they complete.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FrameClock.h"
#include "rules/AI.h"
#include "rules/BoardMatrix.h"
#include "rules/Diagnostics.h"
#include "rules/heuristic/AI.h"

using namespace AI_Korvish;

namespace {

// Plays a series of games between two sides on a pool of threads and counts wins, draws and losses
// for the first side of the pair. Each worker claims a game index from a shared counter, takes the
// colours and the seed from that index, and plays the game to its end with its own grid, random
// sources and clock. One mutex covers the construction and destruction of AI objects, the other
// the shared tallies and the printed lines.
std::mutex gInstanceMutex;  // AI objects publish themselves through one static pointer
std::mutex gPrintMutex;

struct Side {
    std::string name;  // "heuristic" or a difficulty 2-4
    // 1 selects the heuristic opponent; 2 to 4 are handed to the searching AI as its difficulty.
    int difficulty = 1;
};

Side ParseSide(const std::string& s) {
    // atoi gives 0 for text with no leading digits, so a word such as "easy" fails the range check
    // below and ends the process with status 2.
    if (s == "heuristic" || s == "1") return {"heuristic", 1};
    const int d = std::atoi(s.c_str());
    if (d < 2 || d > 4) {
        std::fprintf(stderr, "unknown side \"%s\" (heuristic, 2, 3 or 4)\n", s.c_str());
        std::exit(2);
    }
    return {"difficulty " + s, d};
}

// Returns the winner: 1 White, 2 Black, 0 draw.
int PlayGame(const Side& white, const Side& black, uint64_t seed, bool wholeFrames, int& moves) {
    BoardHelper::Grid grid{};
    // Indexed by player - 1. Seed 1 gives streams 3 and 4 and seed 2 gives 5 and 6, so games with
    // neighbouring seeds share no stream.
    SeededRandom randoms[2] = {SeededRandom(seed * 2 + 1), SeededRandom(seed * 2 + 2)};
    RulesBench::FrameClock clock(wholeFrames);
    SearchOptions options;
    // Games already run in parallel on this program's threads, so each search stays on the thread
    // of its game.
    options.useWorker = false;
    moves = 0;
    // Each turn fills one of the 36 cells, so a game that leaves this loop has a full board and no
    // winner: a draw.
    for (int turn = 0; turn < 36; ++turn) {
        const int player = turn % 2 == 0 ? 1 : 2;
        const Side& side = player == 1 ? white : black;
        DataType move;
        if (side.difficulty == 1) {
            KorvishAI::AI ai(randoms[player - 1]);
            const KorvishAI::DataType m = ai.decisionMaker(grid, player);
            move = DataType(m.row, m.column, m.subBoard, m.direction);
        } else {
            std::optional<DataType> found;
            {
                // The lock covers the constructor, is released for the long thinking time, and is
                // taken again before the block ends. As ai is declared after lock, it is destroyed
                // first, while the mutex is still held.
                std::unique_lock lock(gInstanceMutex);
                AI ai(randoms[player - 1], clock, options);
                lock.unlock();
                ai.DecisionMaker(player, grid, 1, DecisionContext{LocalAI, "", side.difficulty, 0},
                                 [&clock](double s) { clock.Pause(s); });
                found = ai.lastMove;
                lock.lock();
            }
            // A side that yields no move ends the game as a draw, and the move count leaves that
            // turn out.
            if (!found) return 0;
            move = *found;
        }
        BoardMatrix m(grid);
        // The marble goes down before the turn, so it moves with its quadrant when that is the one
        // rotated.
        m.putMarble(player, move.row, move.column);
        m.rotate(move.subBoard, move.direction);
        grid = m.board;
        ++moves;
        const PieceColor winner = BoardHelper::oldBoardToBitBoards(grid, White).GetWinner();
        if (winner == White) return 1;
        if (winner == Black) return 2;
        // One rotation can complete a line for both colours, which counts as a draw.
        if (winner == Both) return 0;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string pair = "heuristic:2";
    int games = 20, jobs = 4;
    uint64_t seed = 1;
    bool wholeFrames = false;
    const char* usage = "usage: rules_bench_strength --pair A:B [--games N] [--jobs J] [--seed S] [--frames]\n"
                        "  A, B: heuristic, 2, 3 or 4 (default heuristic:2, 20 games, 4 jobs, seed 1)\n";
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(usage, stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--frames")) {
            wholeFrames = true;
            continue;
        }
        // Options without a value are handled above, so --frames may stand last on the command
        // line.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "option %s needs a value\n%s", argv[i], usage);
            return 2;
        }
        if (!std::strcmp(argv[i], "--pair")) pair = argv[i + 1];
        else if (!std::strcmp(argv[i], "--games")) games = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--jobs")) jobs = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seed")) seed = std::strtoull(argv[i + 1], nullptr, 10);
        else {
            std::fprintf(stderr, "unknown option %s\n%s", argv[i], usage);
            return 2;
        }
        ++i;
    }
    const size_t colon = pair.find(':');
    if (colon == std::string::npos || games < 1 || jobs < 1) {
        std::fputs(usage, stderr);
        return 2;
    }
    const Side a = ParseSide(pair.substr(0, colon));
    const Side b = ParseSide(pair.substr(colon + 1));
    RulesDiagnostics::SetSink([](RulesDiagnostics::Channel, std::string_view) {});

    std::atomic<int> next{0};
    int wins = 0, draws = 0, losses = 0;
    const auto start = std::chrono::steady_clock::now();
    auto worker = [&] {
        // fetch_add hands each index to one worker. With more jobs than games, the extra workers
        // get an index past the end and finish at once.
        for (int g; (g = next.fetch_add(1)) < games;) {
            const bool aWhite = g % 2 == 0;
            int moves = 0;
            const int winner = PlayGame(aWhite ? a : b, aWhite ? b : a, seed + static_cast<uint64_t>(g), wholeFrames, moves);
            // The winner comes back as a colour and must be matched to side A: in game index 1 A
            // plays Black, so winner 2 is a win for A.
            const int aColour = aWhite ? 1 : 2;
            // Taken only after the game is over, so games overlap and just the tally and its line
            // are serialised.
            std::lock_guard lock(gPrintMutex);
            const char* outcome = winner == 0 ? "draw" : winner == aColour ? "win" : "loss";
            (winner == 0 ? draws : winner == aColour ? wins : losses)++;
            std::printf("game %2d: %s (%s) vs %s: %s for %s after %d moves\n", g + 1, a.name.c_str(),
                        aWhite ? "White" : "Black", b.name.c_str(), outcome, a.name.c_str(), moves);
            std::fflush(stdout);
        }
    };
    std::vector<std::thread> threads;
    for (int j = 0; j < jobs; ++j) threads.emplace_back(worker);
    for (auto& t : threads) t.join();
    const double minutes = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 60.0;
    std::printf("%s vs %s, %d games: %d wins, %d draws, %d losses for %s (%.1f min, %d parallel games, %s)\n",
                a.name.c_str(), b.name.c_str(), games, wins, draws, losses, a.name.c_str(), minutes, jobs,
                wholeFrames ? "a frame per pause" : "0.01 s pauses");
    return 0;
}
