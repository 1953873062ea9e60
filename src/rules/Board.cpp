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

// Where a marble placed on each cell stands after each turn, by cell and then by the turn's place
// in kTurnOrder: the cell itself outside the turned quadrant, else the cell the turn takes it to.
constexpr std::array<std::array<uint8_t, 8>, 36> kTurnedCell = [] {
    std::array<std::array<uint8_t, 8>, 36> t{};
    for (int c = 0; c < 36; ++c)
        for (int k = 0; k < 8; ++k) {
            const uint64_t moved = BoardHelper::RotateWord(BoardHelper::Bits[c], kTurnOrder[k]);
            int d = 0;
            while (BoardHelper::Bits[d] != moved) ++d;
            t[c][k] = static_cast<uint8_t>(d);
        }
    return t;
}();
static_assert(kTurnedCell[0][0] == 2 && kTurnedCell[0][1] == 12 && kTurnedCell[0][2] == 0);

// A turn is a permutation of the cells, so the successor "place on cell c, then turn" is the
// position turned first plus one marble on the cell the turn takes c to. This is one turn of the
// position before the placement, with the line counts of both colours; each successor of the turn
// adds its marble to the mover's side.
struct Turned {
    uint64_t mover, other;
    detail::LineCounts moverCounts, otherCounts;
    // Another turn reaches a position equal to this one but for at most one marble of the mover
    // each way, so a successor of this turn may equal one of that turn: it goes through the
    // duplicate filter. Successors of one turn never repeat each other (distinct cells), and a
    // successor of a turn without the mark equals no other successor at all.
    bool mayRepeat;
};

template <bool MoverIsWhite, class Pop>
KORVISH_INLINE int32_t Score(const detail::LineCounts& mover, const detail::LineCounts& other) {
    // The side to move next is the other one.
    if constexpr (MoverIsWhite) return detail::EvaluateCounts<Pop>(mover, other, false);
    else return detail::EvaluateCounts<Pop>(other, mover, true);
}

// The eight turns of the position before the placement, in kTurnOrder, with their line counts:
// each quadrant's marbles outside it are counted once for both of its turns.
template <size_t... K>
KORVISH_INLINE void TurnAll(uint64_t mover, uint64_t other, Turned (&turned)[8], std::index_sequence<K...>) {
    detail::LineCounts outsideMover[4], outsideOther[4];
    for (int q = 0; q < 4; ++q) {
        outsideMover[q] = detail::CountLines(mover & ~kQuadrantCells[q]);
        outsideOther[q] = detail::CountLines(other & ~kQuadrantCells[q]);
    }
    auto one = [&]<int R>(Turned& t) {
        constexpr int q = R / 2;
        t.mover = BoardHelper::RotateWordFixed<R>(mover);
        t.other = BoardHelper::RotateWordFixed<R>(other);
        t.moverCounts = detail::AddCounts(outsideMover[q], detail::CountLines(t.mover & kQuadrantCells[q]));
        t.otherCounts = detail::AddCounts(outsideOther[q], detail::CountLines(t.other & kQuadrantCells[q]));
        t.mayRepeat = false;
    };
    (one.template operator()<kTurnOrder[K]>(turned[K]), ...);
}

template <bool MoverIsWhite, class Pop>
KORVISH_INLINE int Generate(uint64_t w, uint64_t b, uint64_t occupied, std::array<Board, SuccessorBuffer::Capacity>& boards,
                            uint32_t& stampNow, std::array<uint32_t, 512>& slotStamp, std::array<uint16_t, 512>& slotIndex) {
    constexpr PieceColor next = MoverIsWhite ? Black : White;
    const uint64_t mover = MoverIsWhite ? w : b;
    const uint64_t other = MoverIsWhite ? b : w;
    Turned turned[8];
    TurnAll(mover, other, turned, std::make_index_sequence<8>{});
    bool anyRepeat = false;
    for (int i = 0; i < 8; ++i)
        for (int j = i + 1; j < 8; ++j) {
            uint64_t apart = turned[i].mover ^ turned[j].mover;
            apart &= apart - 1;  // at most two marbles apart: nothing left after two clears
            apart &= apart - 1;
            if (turned[i].other == turned[j].other && apart == 0) {
                turned[i].mayRepeat = turned[j].mayRepeat = true;
                anyRepeat = true;
            }
        }
    if (anyRepeat && ++stampNow == 0) {
        // A new stamp empties the duplicate filter without touching its slots.
        slotStamp.fill(0);
        stampNow = 1;
    }
    const uint32_t stamp = stampNow;

    int count = 0;
    for (int x = 0; x < 6; ++x) {
        for (int y = 0; y < 6; ++y) {
            const int cell = Board::XY(x, y);
            if (occupied & BoardHelper::Bits[cell]) continue;
            const std::array<uint8_t, 8>& to = kTurnedCell[cell];
            for (int k = 0; k < 8; ++k) {
                const Turned& t = turned[k];
                const int d = to[k];
                const uint64_t nm = t.mover | BoardHelper::Bits[d];
                const uint64_t nw = MoverIsWhite ? nm : t.other;
                const uint64_t nb = MoverIsWhite ? t.other : nm;
                if (t.mayRepeat) {
                    uint32_t slot = Slot(nw, nb);
                    bool seen = false;
                    while (slotStamp[slot] == stamp) {
                        const Board& s = boards[slotIndex[slot]];
                        if (s.WhiteBitBoard == nw && s.BlackBitBoard == nb) {
                            seen = true;
                            break;
                        }
                        slot = (slot + 1) & 511;
                    }
                    if (seen) continue;
                    slotStamp[slot] = stamp;
                    slotIndex[slot] = static_cast<uint16_t>(count);
                }
                Board& s = boards[count++];
                s.WhiteBitBoard = nw;
                s.BlackBitBoard = nb;
                s.CurrentPlayer = next;
                s.Evaluation = Score<MoverIsWhite, Pop>(detail::AddCell(t.moverCounts, d), t.otherCounts);
            }
        }
    }
    return count;
}

using GenerateFunction = int (*)(uint64_t, uint64_t, uint64_t, std::array<Board, SuccessorBuffer::Capacity>&, uint32_t&,
                                 std::array<uint32_t, 512>&, std::array<uint16_t, 512>&);

template <bool MoverIsWhite>
int GeneratePortable(uint64_t w, uint64_t b, uint64_t occupied, std::array<Board, SuccessorBuffer::Capacity>& boards,
                     uint32_t& stamp, std::array<uint32_t, 512>& slotStamp, std::array<uint16_t, 512>& slotIndex) {
    return Generate<MoverIsWhite, detail::PortablePopcount>(w, b, occupied, boards, stamp, slotStamp, slotIndex);
}

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__)) && !defined(__POPCNT__)
// The build targets processors without a bit-count instruction, but most have one: the same
// generator is built a second time for them, and chosen once by what the processor says.
template <bool MoverIsWhite>
__attribute__((target("popcnt"))) int GenerateWithPopcnt(uint64_t w, uint64_t b, uint64_t occupied,
                                                         std::array<Board, SuccessorBuffer::Capacity>& boards,
                                                         uint32_t& stamp, std::array<uint32_t, 512>& slotStamp,
                                                         std::array<uint16_t, 512>& slotIndex) {
    return Generate<MoverIsWhite, detail::BuiltinPopcount>(w, b, occupied, boards, stamp, slotStamp, slotIndex);
}

// Indexed by whether White places. Asked on first use, so that generation during another file's
// static initialisation finds it made.
const std::array<GenerateFunction, 2>& Generators() {
    static const std::array<GenerateFunction, 2> chosen = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("popcnt"))
            return std::array<GenerateFunction, 2>{GenerateWithPopcnt<false>, GenerateWithPopcnt<true>};
        return std::array<GenerateFunction, 2>{GeneratePortable<false>, GeneratePortable<true>};
    }();
    return chosen;
}
#else
const std::array<GenerateFunction, 2>& Generators() {
    static constexpr std::array<GenerateFunction, 2> chosen{GeneratePortable<false>, GeneratePortable<true>};
    return chosen;
}
#endif

}  // namespace

namespace {

int GenerateWith(const std::array<GenerateFunction, 2>& generators, const Board& from, SuccessorBuffer& out,
                 uint32_t& stamp, std::array<uint32_t, 512>& slotStamp, std::array<uint16_t, 512>& slotIndex) {
    const uint64_t w = from.WhiteBitBoard;
    const uint64_t b = from.BlackBitBoard;
    const detail::Outcome o = detail::Lines(w, b);
    if (o.whiteLine || o.blackLine) return 0;
    const uint64_t occupied = (w | b) & BoardHelper::UsedBits;
    if (occupied == BoardHelper::UsedBits) return 0;
    return generators[from.CurrentPlayer == White](w, b, occupied, out.boards, stamp, slotStamp, slotIndex);
}

}  // namespace

int Board::GenerateSubBoards(SuccessorBuffer& out) const {
    out.count = 0;
    out.count = GenerateWith(Generators(), *this, out, out.stamp, out.slotStamp, out.slotIndex);
    return out.count;
}

int Board::GenerateSubBoardsPortable(SuccessorBuffer& out) const {
    static constexpr std::array<GenerateFunction, 2> portable{GeneratePortable<false>, GeneratePortable<true>};
    out.count = 0;
    out.count = GenerateWith(portable, *this, out, out.stamp, out.slotStamp, out.slotIndex);
    return out.count;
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
