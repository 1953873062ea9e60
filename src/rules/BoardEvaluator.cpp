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

bool BoardEvaluator::HasCheckmate(const Board& b, PieceColor pieceColor) {
    // At most a handful of lines can hold four of one colour, so a small array serves as the list.
    std::array<uint64_t, 32> seen{};
    int n = 0;
    for (uint64_t line : BoardHelper::WinningLines) {
        const uint64_t wl = b.WhiteBitBoard & line;
        const uint64_t bl = b.BlackBitBoard & line;
        uint64_t m = 0;
        if (pieceColor == White && bl == 0 && detail::Popcount64(wl) == 4) m = wl;
        else if (pieceColor == Black && wl == 0 && detail::Popcount64(bl) == 4) m = bl;
        else continue;
        for (int i = 0; i < n; ++i)
            if (seen[i] == m) return true;
        seen[n++] = m;
    }
    return false;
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
