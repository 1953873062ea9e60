#pragma once

#include <atomic>
#include <cstdint>

#include "rules/Board.h"
#include "rules/NegamaxSearch.h"
#include "rules/RandomSource.h"

namespace AI_Korvish {

// Searches every root move to a fixed depth, in one go.
class FixedDepthPlayer {
public:
    Board result;
    int maxDepth;
    int64_t positionsEvaluated = 0;
    PieceColor Color;

    // Throws std::invalid_argument("Depth must be at least 0") for a negative depth.
    FixedDepthPlayer(PieceColor c, int depth);

    // The whole decision; afterwards result holds the chosen successor of b (b itself when it has
    // none). Throws std::logic_error when b.CurrentPlayer is not Color.
    void Play(const Board& b);
    int32_t AlphaBeta(const Board& b, int depth, int32_t alpha, int32_t beta);
    // Throws std::logic_error("Can't play first move as black") unless Color is White.
    Board PlayFirstMove(RandomSource& random) const;

    // Stops a running Play from another thread (the result is then meaningless).
    void Cancel() { cancelled_.store(true); }
    int64_t Nodes() const { return search_.nodes; }

private:
    NegamaxSearch search_;
    std::atomic<bool> cancelled_{false};
};

}  // namespace AI_Korvish
