/*
 * Scores a position by depth-first negamax with alpha-beta cut-offs, from the view of the side to
 * move. AlphaBeta sorts the successors held in the buffer for its depth and recurses with the
 * window negated and swapped. TIMEUP and NOMOVES are signals, not scores, and must be caught
 * before any negation.
 */
#include "rules/NegamaxSearch.h"

#include "rules/BoardEvaluator.h"

namespace AI_Korvish {

SuccessorBuffer& NegamaxSearch::BufferFor(int depth) {
    // The vector holds pointers, so growing it does not move buffers already handed out.
    if (static_cast<size_t>(depth) >= buffers_.size()) buffers_.resize(depth + 1);
    if (!buffers_[depth]) buffers_[depth] = std::make_unique<SuccessorBuffer>();
    return *buffers_[depth];
}

int32_t NegamaxSearch::AlphaBeta(const Board& b, int depth, int32_t alpha, int32_t beta) {
    ++nodes;
    if (cancelled && cancelled->load(std::memory_order_relaxed)) return TIMEUP;
    if (clock && clock->NowSeconds() - startSeconds > budgetSeconds) return TIMEUP;
    // Evaluation is seen from the side that just moved, hence the minus; the caller's negation
    // restores it.
    if (depth == 0) return -b.Evaluation;
    switch (b.GetWinner()) {
    case Both: return 0;
    case Black: return b.CurrentPlayer == White ? -WINSCORE : WINSCORE;
    case White: return b.CurrentPlayer == White ? WINSCORE : -WINSCORE;
    default: break;
    }
    SuccessorBuffer& children = BufferFor(depth);
    if (b.GenerateSubBoards(children) == 0) return NOMOVES;
    positionsGenerated += children.count;
    BoardEvaluator::SortBoards(children.begin(), children.end());

    int32_t best = MINSCORE;
    for (int i = 0; i < children.count; ++i) {
        const Board& c = children.boards[i];
        // With a window of 10 to 50 the child gets -50 to -10; its answer of -30 becomes 30 and
        // raises alpha to 30.
        int32_t v = AlphaBeta(c, depth - 1, -beta, -alpha);
        if (v == NOMOVES) v = c.Evaluation;
        else if (v == TIMEUP) return TIMEUP;
        else v = -v;
        if (v > best) best = v;
        if (best > alpha) alpha = best;
        if (best >= beta) return beta;
    }
    return best;
}

}  // namespace AI_Korvish
