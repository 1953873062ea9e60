/*
 * Plays random games from the empty board with one seeded generator and keeps the final positions
 * that are undecided and still have moves.
 */
#include "BenchPositions.h"

#include "rules/RandomSource.h"

namespace RulesBench {

using namespace AI_Korvish;

std::vector<Board> RandomPositions(int count, int minPly, int maxPly, uint64_t seed) {
    SeededRandom random(seed);
    std::vector<Board> out;
    while (static_cast<int>(out.size()) < count) {
        const int plies = random.UniformInt(minPly, maxPly);
        Board b;
        bool ok = true;
        for (int ply = 0; ply < plies && ok; ++ply) {
            const std::vector<Board> next = b.GenerateSubBoards();
            if (next.empty()) ok = false;
            else b = next[random.UniformInt(0, static_cast<int>(next.size()) - 1)];
        }
        // A game that ran out of moves early is dropped rather than kept with fewer plies than
        // drawn, and the loop plays another.
        if (ok && b.GetWinner() == Empty && !b.GenerateSubBoards().empty()) out.push_back(b);
    }
    return out;
}

}  // namespace RulesBench
