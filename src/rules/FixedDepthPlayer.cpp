/*
 * Chooses a move by searching each successor of a position to a fixed depth and keeping the best
 * score. Play gathers and sorts the successors, then hands them one by one to AlphaBeta, which
 * runs search_ and updates the position count. The choice is left in result.
 */
#include "rules/FixedDepthPlayer.h"

#include <stdexcept>

#include "rules/BoardEvaluator.h"

namespace AI_Korvish {

FixedDepthPlayer::FixedDepthPlayer(PieceColor c, int depth) : maxDepth(depth), Color(c) {
    if (depth < 0) throw std::invalid_argument("Depth must be at least 0");
    search_.cancelled = &cancelled_;
}

int32_t FixedDepthPlayer::AlphaBeta(const Board& b, int depth, int32_t alpha, int32_t beta) {
    const int64_t before = search_.positionsGenerated;
    const int32_t v = search_.AlphaBeta(b, depth, alpha, beta);
    // Only the increase during this call is added, as Play resets positionsEvaluated but not the
    // counter in search_.
    positionsEvaluated += search_.positionsGenerated - before;
    return v;
}

void FixedDepthPlayer::Play(const Board& b) {
    if (b.CurrentPlayer != Color) throw std::logic_error("The position's player to move is not this player's colour");
    // Open fours are filtered only at depth 2, as the deeper searches see them anyway.
    std::vector<Board> moves = b.GenerateSafeBoards(maxDepth == 2);
    if (moves.empty()) {
        moves = b.GenerateSubBoards();
        if (moves.empty()) {
            result = b;
            return;
        }
        result = moves.front();
    }
    BoardEvaluator::SortBoards(moves);
    Board best = moves.front();
    positionsEvaluated = 0;
    int32_t alpha = MINSCORE;
    for (const Board& m : moves) {
        int32_t v = AlphaBeta(m, maxDepth, MINSCORE, -alpha);
        if (v == TIMEUP) return;  // cancelled
        // A searched score is from the opponent's view, so it is negated: -300 becomes 300.
        // NOMOVES is a marker rather than a score, so the move's own Evaluation is used.
        v = v == NOMOVES ? m.Evaluation : -v;
        // The test is strict, so on equal scores the move sorted earlier stays.
        if (v > alpha) {
            alpha = v;
            best = m;
            if (v == WINSCORE) break;
        }
    }
    result = best;
}

Board FixedDepthPlayer::PlayFirstMove(RandomSource& random) const {
    if (Color != White) throw std::logic_error("Can't play first move as black");
    Board b;
    const int x = random.UniformInt(1, 4);
    const int y = random.UniformInt(1, 4);
    b.PlacePieceAt(x, y, White);
    b.CurrentPlayer = Black;
    return b;
}

}  // namespace AI_Korvish
