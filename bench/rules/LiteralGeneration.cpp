/*
 * Generates and scores the positions one move away by plain, direct steps. For each empty cell and
 * each turn, GenerateSubBoards copies the board, places the piece, rotates, drops repeats and
 * scores the rest. The score comes from GetWinner first and from the open lines only when nobody
 * has won.
 */
#include "LiteralGeneration.h"

#include <unordered_set>

namespace LiteralRules {

using namespace AI_Korvish;

namespace {

// Shifts four cells by one place: each takes its successor's bit and the last takes the first's,
// saved beforehand because the loop overwrites it. Bits 1,0,0,1 become 0,0,1,1.
void MoveGroup(uint64_t& word, const int* g) {
    const bool first = (word & BoardHelper::Bits[g[0]]) != 0;
    for (int k = 0; k < 3; ++k) {
        if (word & BoardHelper::Bits[g[k + 1]]) word |= BoardHelper::Bits[g[k]];
        else word &= BoardHelper::EmptyBits[g[k]];
    }
    if (first) word |= BoardHelper::Bits[g[3]];
    else word &= BoardHelper::EmptyBits[g[3]];
}

// Only lines held by a single colour count. White's best of 3 on two lines against black's 2 on
// five gives 100 * 1 + (2 - 5) = 97.
int32_t Chains(const Board& b) {
    int whiteMax = 0, whiteCount = 0, blackMax = 0, blackCount = 0;
    for (uint64_t line : BoardHelper::WinningLines) {
        const int w = BoardHelper::NumCommonOneBits(b.WhiteBitBoard, line);
        const int k = BoardHelper::NumCommonOneBits(b.BlackBitBoard, line);
        if (w > 0 && k == 0) {
            if (w >= whiteMax) {
                whiteCount = w == whiteMax ? whiteCount + 1 : 1;
                whiteMax = w;
            }
        } else if (k > 0 && w == 0) {
            if (k >= blackMax) {
                blackCount = k == blackMax ? blackCount + 1 : 1;
                blackMax = k;
            }
        }
    }
    return 100 * (whiteMax - blackMax) + (whiteCount - blackCount);
}

}  // namespace

void DoRotation(Board& b, int r) {
    const auto& t = BoardHelper::RotationTables[r];
    for (int g = 0; g < 8; g += 4) {
        MoveGroup(b.WhiteBitBoard, &t[g]);
        MoveGroup(b.BlackBitBoard, &t[g]);
    }
}

PieceColor GetWinner(const Board& b) {
    // The bits double as PieceColor values, so lines of both colours combine to 3, which must be
    // Both.
    int winner = 0;
    for (uint64_t line : BoardHelper::WinningLines) {
        if ((b.WhiteBitBoard & line) == line) winner |= 1;
        else if ((b.BlackBitBoard & line) == line) winner |= 2;
    }
    return static_cast<PieceColor>(winner);
}

int32_t Evaluate(const Board& b) {
    // Scores are from the view of the player who has just moved: a white win with Black to move is
    // +1000000.
    const int s = b.CurrentPlayer == White ? -1 : 1;
    switch (GetWinner(b)) {
    case White: return 1000000 * s;
    case Black: return -1000000 * s;
    case Both: return 0;
    default: break;
    }
    if (BoardHelper::NumOneBits(b.BlackBitBoard) == 18) return 0;
    return Chains(b) * s;
}

std::vector<Board> GenerateSubBoards(const Board& b) {
    std::vector<Board> out;
    if (GetWinner(b) != Empty) return out;
    static constexpr int kTurns[8] = {LowerLeftAntiClockwise,  LowerLeftClockwise,     LowerRightAntiClockwise,
                                      LowerRightClockwise,     UpperLeftAntiClockwise, UpperLeftClockwise,
                                      UpperRightAntiClockwise, UpperRightClockwise};
    std::unordered_set<Board, BoardHash> seen;
    seen.reserve(256);
    Board scratch;
    for (int x = 0; x < 6; ++x) {
        for (int y = 0; y < 6; ++y) {
            if (b.GetColorAt(x, y) != Empty) continue;
            for (int turn : kTurns) {
                scratch.Copy(b);
                scratch.PlacePieceAtFast(x, y, b.CurrentPlayer);
                DoRotation(scratch, turn);
                // Must be switched before Evaluate, which takes its sign from it.
                scratch.CurrentPlayer = b.CurrentPlayer == White ? Black : White;
                // Different moves can give one board, as turning an empty quadrant either way
                // does; only the first is kept and scored.
                if (seen.count(scratch)) continue;
                scratch.Evaluation = Evaluate(scratch);
                seen.insert(scratch);
                out.push_back(scratch);
            }
        }
    }
    return out;
}

}  // namespace LiteralRules
