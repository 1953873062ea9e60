/*
 * Keeps a 6x6 position as one 64-bit word per colour and implements placing, turning, judging and
 * printing on those words. GenerateSubBoards does the heavy work: it computes line counts once per
 * position, adjusts them for each empty cell, and lets AddTurns produce the eight turned boards
 * with their evaluation. Duplicates are filtered through a stamped hash table in the caller's
 * SuccessorBuffer. GenerateSafeBoards applies the generator twice, to its own moves and then to
 * the replies.
 */
#include "rules/Board.h"

#include <bit>
#include <memory>
#include <utility>
#include <stdexcept>

#include "rules/BoardEvaluator.h"
#include "rules/EvaluateInline.h"

namespace AI_Korvish {

PieceColor Board::GetColorAt(int xCoord, int yCoord) const {
    const uint64_t bit = BoardHelper::Bits[XY(xCoord, yCoord)];
    if (WhiteBitBoard & bit) return White;
    if (BlackBitBoard & bit) return Black;
    return Empty;
}

// An occupied cell gives false and leaves the board unchanged. Empty removes whatever is there and
// succeeds even on a cell that was free.
bool Board::PlacePieceAt(int xCoord, int yCoord, PieceColor color) {
    const int i = XY(xCoord, yCoord);
    switch (color) {
    case White:
    case Black:
        if ((WhiteBitBoard | BlackBitBoard) & BoardHelper::Bits[i]) return false;
        (color == White ? WhiteBitBoard : BlackBitBoard) |= BoardHelper::Bits[i];
        return true;
    case Empty:
        WhiteBitBoard &= BoardHelper::EmptyBits[i];
        BlackBitBoard &= BoardHelper::EmptyBits[i];
        return true;
    default:
        throw std::out_of_range("Invalid piece color");
    }
}

void Board::DoRotation(int r) {
    if (r < 0 || r > 7) throw std::invalid_argument("Invalid rotation type");
    DoRotationFast(r);
}

bool Board::ApplyMove(int xCoord, int yCoord, PieceColor color, int r) {
    // The check comes before the placement, so a bad rotation throws while the board is still
    // untouched.
    if (r < 0 || r > 7) throw std::invalid_argument("Invalid rotation type");
    const bool placed = PlacePieceAt(xCoord, yCoord, color);
    if (placed) {
        DoRotationFast(r);
        CurrentPlayer = color == White ? Black : White;
    }
    return placed;
}

int Board::NumWhite() const { return detail::Popcount64(WhiteBitBoard & BoardHelper::UsedBits); }
int Board::NumBlack() const { return detail::Popcount64(BlackBitBoard & BoardHelper::UsedBits); }

PieceColor Board::GetWinner() const {
    const detail::Outcome o = detail::Lines(WhiteBitBoard, BlackBitBoard);
    return static_cast<PieceColor>((o.whiteLine ? 1 : 0) | (o.blackLine ? 2 : 0));
}

bool Board::IsDraw() const {
    switch (GetWinner()) {
    case White:
    case Black:
        return false;
    case Both:
        return true;
    case Empty:
        return NumBlack() + NumWhite() == 36;
    default:
        throw std::out_of_range("Invalid winner color");
    }
}

// AI::FindMove compares these strings to recognise a position, so a change of format must still
// tell every cell's colour apart. Row 5 is printed first. The reserved size is exact: 2 for the
// opening line break plus 6 rows of 12 + 2 characters makes 86.
std::string Board::ToString() const {
    std::string s;
    s.reserve(86);
    s += "\r\n";
    for (int y = 5; y >= 0; --y) {
        for (int x = 0; x < 6; ++x) {
            switch (GetColorAt(x, y)) {
            case White: s += "W "; break;
            case Black: s += "B "; break;
            default: s += "0 "; break;
            }
        }
        s += "\r\n";
    }
    return s;
}

namespace {

// The eight turns in the order generation tries them.
constexpr std::array<int, 8> kTurnOrder{LowerLeftAntiClockwise,  LowerLeftClockwise,
                                        LowerRightAntiClockwise, LowerRightClockwise,
                                        UpperLeftAntiClockwise,  UpperLeftClockwise,
                                        UpperRightAntiClockwise, UpperRightClockwise};

// Black is multiplied before the two words are mixed, so swapping the colours does not simply give
// the same hash. The top 9 bits are kept, which yields 0 to 511, the range of the slot table.
inline uint32_t Slot(uint64_t w, uint64_t b) {
    const uint64_t h = (w ^ (b * 0xC2B2AE3D27D4EB4Full)) * 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(h >> (64 - 9));
}

}  // namespace

namespace {

// The nine cells of each quadrant, indexed by rotation / 2: the eight a turn moves, plus the
// centre, one step up and right of the first corner in the table.
constexpr std::array<uint64_t, 4> kQuadrantCells = [] {
    std::array<uint64_t, 4> t{};
    for (int q = 0; q < 4; ++q)
        t[q] = ~BoardHelper::RotationMasks[2 * q].keep | BoardHelper::Bits[BoardHelper::RotationTables[2 * q][0] + 7];
    return t;
}();
// These checks fail the build if the rotation tables stop matching the quadrant layout assumed
// here.
static_assert(std::popcount(kQuadrantCells[0]) == 9 && (kQuadrantCells[0] & BoardHelper::Bits[25]));
static_assert((kQuadrantCells[0] | kQuadrantCells[1] | kQuadrantCells[2] | kQuadrantCells[3]) == BoardHelper::UsedBits);

// What one placement shares across its eight turns: the new words and, per quadrant, the line
// counts of the marbles outside it (which a turn of that quadrant leaves where they are).
struct Placement {
    // Both words already include the marble just placed.
    uint64_t white, black;
    detail::LineCounts outsideWhite[4], outsideBlack[4];
};

// Expands the eight turns at compile time, each with its rotation as a constant, and returns the
// updated number of boards. A slot counts as filled only if it carries the current stamp.
template <size_t... I>
KORVISH_INLINE int AddTurns(const Placement& p, PieceColor next, int count, uint32_t stamp, std::index_sequence<I...>,
                            std::array<Board, SuccessorBuffer::Capacity>& boards, std::array<uint32_t, 512>& slotStamp,
                            std::array<uint16_t, 512>& slotIndex) {
    const bool nextIsWhite = next == White;
    auto one = [&]<int R>() {
        const uint64_t nw = BoardHelper::RotateWordFixed<R>(p.white);
        const uint64_t nb = BoardHelper::RotateWordFixed<R>(p.black);
        uint32_t slot = Slot(nw, nb);
        // Linear probing, wrapping from slot 511 to 0. One position has at most 36 x 8 = 288
        // successors for 512 slots, so a free slot is always found and the loop ends.
        while (slotStamp[slot] == stamp) {
            const Board& seen = boards[slotIndex[slot]];
            // This leaves only the lambda: the duplicate is dropped and the next turn is tried.
            if (seen.WhiteBitBoard == nw && seen.BlackBitBoard == nb) return;
            slot = (slot + 1) & 511;
        }
        slotStamp[slot] = stamp;
        slotIndex[slot] = static_cast<uint16_t>(count);
        constexpr int q = R / 2;
        // A turn moves marbles only inside its quadrant, so just those are counted again. A line
        // with 2 marbles outside and 3 inside after the turn adds up to 5.
        const detail::LineCounts white = detail::AddCounts(p.outsideWhite[q], detail::CountLines(nw & kQuadrantCells[q]));
        const detail::LineCounts black = detail::AddCounts(p.outsideBlack[q], detail::CountLines(nb & kQuadrantCells[q]));
        Board& s = boards[count++];
        s.WhiteBitBoard = nw;
        s.BlackBitBoard = nb;
        s.CurrentPlayer = next;
        s.Evaluation = detail::EvaluateCounts(white, black, nextIsWhite);
    };
    (one.template operator()<kTurnOrder[I]>(), ...);
    return count;
}

}  // namespace

// Overwrites the buffer on each call. A position with a line for either colour, or with no free
// cell, has no successors and gives 0.
int Board::GenerateSubBoards(SuccessorBuffer& out) const {
    out.count = 0;
    const uint64_t w = WhiteBitBoard;
    const uint64_t b = BlackBitBoard;
    const detail::Outcome o = detail::Lines(w, b);
    if (o.whiteLine || o.blackLine) return 0;
    const uint64_t occupied = (w | b) & BoardHelper::UsedBits;
    if (occupied == BoardHelper::UsedBits) return 0;

    // A new stamp empties the duplicate filter without touching its slots.
    if (++out.stamp == 0) {
        // When the counter wraps to 0, stamps left from long ago could match again. The slots are
        // therefore cleared to 0 and counting restarts at 1.
        out.slotStamp.fill(0);
        out.stamp = 1;
    }
    const bool white = CurrentPlayer == White;
    const PieceColor next = white ? Black : White;
    // These counts depend only on the position before the move, so they are computed once and each
    // placement adds at most its own marble.
    detail::LineCounts outsideWhite[4], outsideBlack[4];
    for (int q = 0; q < 4; ++q) {
        outsideWhite[q] = detail::CountLines(w & ~kQuadrantCells[q]);
        outsideBlack[q] = detail::CountLines(b & ~kQuadrantCells[q]);
    }
    Placement p;
    int count = 0;
    for (int x = 0; x < 6; ++x) {
        for (int y = 0; y < 6; ++y) {
            const int cell = XY(x, y);
            const uint64_t bit = BoardHelper::Bits[cell];
            if (occupied & bit) continue;
            p.white = white ? w | bit : w;
            p.black = white ? b : b | bit;
            for (int q = 0; q < 4; ++q) {
                // The placed marble counts outside a quadrant it is not in.
                const bool outside = (kQuadrantCells[q] & bit) == 0;
                p.outsideWhite[q] = white && outside ? detail::AddCell(outsideWhite[q], cell) : outsideWhite[q];
                p.outsideBlack[q] = !white && outside ? detail::AddCell(outsideBlack[q], cell) : outsideBlack[q];
            }
            count = AddTurns(p, next, count, out.stamp, std::make_index_sequence<8>{}, out.boards, out.slotStamp,
                             out.slotIndex);
        }
    }
    out.count = count;
    return count;
}

std::vector<Board> Board::GenerateSubBoards() const {
    // The buffer holds a full set of boards and the hash table, so it goes on the heap and only
    // the boards in use are copied out.
    auto buffer = std::make_unique<SuccessorBuffer>();
    GenerateSubBoards(*buffer);
    return std::vector<Board>(buffer->begin(), buffer->end());
}

// Drops each successor to which the opponent has a winning reply or, if asked, one that leaves the
// opponent a checkmate. A reply that gives both colours a line does not count as a win. Successors
// that already end the game have no replies and are kept. The result may be empty.
std::vector<Board> Board::GenerateSafeBoards(bool includeCheckmates) const {
    auto mine = std::make_unique<SuccessorBuffer>();
    auto replies = std::make_unique<SuccessorBuffer>();
    GenerateSubBoards(*mine);
    std::vector<Board> safe;
    safe.reserve(mine->count);
    for (const Board& s : *mine) {
        // The same reply buffer serves every successor, since each call starts it afresh.
        s.GenerateSubBoards(*replies);
        bool unsafe = false;
        for (const Board& r : *replies) {
            if (r.GetWinner() == s.CurrentPlayer ||
                (includeCheckmates && BoardEvaluator::HasCheckmate(r, s.CurrentPlayer))) {
                unsafe = true;
                break;
            }
        }
        if (!unsafe) safe.push_back(s);
    }
    return safe;
}

}  // namespace AI_Korvish
