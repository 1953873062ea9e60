#include "rules/BoardEvaluator.h"

#include <algorithm>
#include <bit>
#include <memory>

#include "rules/EvaluateInline.h"

namespace AI_Korvish {

int32_t BoardEvaluator::Evaluate(const Board& b) {
    return detail::EvaluateWords(b.WhiteBitBoard, b.BlackBitBoard, b.CurrentPlayer == White);
}

int32_t BoardEvaluator::EvaluateChains(const Board& b) {
    return detail::Chains(b.WhiteBitBoard, b.BlackBitBoard);
}

namespace {

// The cells where the middle four of a six-cell stretch starts, for each step: along a row from
// column 1, along a column from row 1, the two long diagonals from (1, 1) and from (4, 1).
constexpr uint64_t MiddleStarts(int step) {
    uint64_t m = 0;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool starts = step == 1 ? x == 1 : step == 6 ? y == 1 : step == 7 ? x == 1 && y == 1 : x == 4 && y == 1;
            if (starts) m |= BoardHelper::Bits[BoardHelper::XY(x, y)];
        }
    return m;
}

}  // namespace

bool BoardEvaluator::HasCheckmate(const Board& b, PieceColor pieceColor) {
    // Two of the winning lines holding the same four marbles of one colour and none of the other:
    // two lines that share four cells are the two fives of one six-cell stretch (a row, a column
    // or a long diagonal), so it is its middle four of that colour with both end cells empty.
    // Each direction is a few shifts (a left shift by k steps brings cell i + k * step onto cell
    // i, a right shift cell i - step), kept to the cells where the middle four starts.
    if (pieceColor != White && pieceColor != Black) return false;
    const uint64_t mine = pieceColor == White ? b.WhiteBitBoard : b.BlackBitBoard;
    const uint64_t empty = ~(b.WhiteBitBoard | b.BlackBitBoard);
    auto open = [mine, empty](int step) {
        const uint64_t two = mine & (mine << step);
        const uint64_t four = two & (two << (2 * step));
        return four & (empty >> step) & (empty << (4 * step));
    };
    static constexpr uint64_t row = MiddleStarts(1), column = MiddleStarts(6), up = MiddleStarts(7), down = MiddleStarts(5);
    return ((open(1) & row) | (open(6) & column) | (open(7) & up) | (open(5) & down)) != 0;
}

int BoardEvaluator::CompareEvaluations(const Board& a, const Board& b) {
    if (a.Evaluation == b.Evaluation) return 0;
    return a.Evaluation > b.Evaluation ? -1 : 1;
}

void BoardEvaluator::SortBoards(Board* first, Board* last) {
    const auto n = static_cast<size_t>(last - first);
    if (n < 2) return;
    // Sort keys that carry the original index: the order is total, so std::sort gives the same
    // result as a stable sort on every standard library.
    constexpr size_t kStack = 288;
    uint64_t stackKeys[kStack];
    Board stackCopy[kStack];
    std::unique_ptr<uint64_t[]> heapKeys;
    std::unique_ptr<Board[]> heapCopy;
    uint64_t* keys = stackKeys;
    Board* copy = stackCopy;
    if (n > kStack) {
        heapKeys = std::make_unique<uint64_t[]>(n);
        heapCopy = std::make_unique<Board[]>(n);
        keys = heapKeys.get();
        copy = heapCopy.get();
    }
    for (size_t i = 0; i < n; ++i) {
        // Larger Evaluation first: order by the negated score, biased into unsigned range.
        const uint64_t score = static_cast<uint64_t>(-static_cast<int64_t>(first[i].Evaluation) + 0x80000000ll);
        keys[i] = (score << 32) | static_cast<uint64_t>(i);
        copy[i] = first[i];
    }
    std::sort(keys, keys + n);
    for (size_t i = 0; i < n; ++i) first[i] = copy[keys[i] & 0xFFFFFFFFu];
}

void BoardEvaluator::SortBoards(std::vector<Board>& boards) {
    SortBoards(boards.data(), boards.data() + boards.size());
}

}  // namespace AI_Korvish
