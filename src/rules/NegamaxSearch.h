#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "rules/Board.h"
#include "rules/SearchClock.h"
#include "rules/SearchConstants.h"

namespace AI_Korvish {

// The fail-hard negamax shared by both search players. It owns one successor buffer per
// remaining depth, so a search allocates only when it first reaches a depth.
class NegamaxSearch {
public:
    // With a clock the search is timed: every node first checks the budget and answers TIMEUP
    // once more than budgetSeconds have passed since startSeconds.
    const SearchClock* clock = nullptr;
    double startSeconds = 0.0;
    double budgetSeconds = 0.0;
    // Set from another thread to stop a search that nobody waits for any more; it then answers
    // TIMEUP like a search whose time is up.
    const std::atomic<bool>* cancelled = nullptr;

    int64_t positionsGenerated = 0;  // successors generated, for statistics and the bench
    int64_t nodes = 0;               // AlphaBeta calls

    int32_t AlphaBeta(const Board& b, int depth, int32_t alpha, int32_t beta);

private:
    SuccessorBuffer& BufferFor(int depth);
    std::vector<std::unique_ptr<SuccessorBuffer>> buffers_;
};

}  // namespace AI_Korvish
