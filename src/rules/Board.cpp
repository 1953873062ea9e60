#include "rules/Board.h"

#include <bit>
#include <memory>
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
    if (r < 0 || r > 7) throw std::invalid_argument("Invalid rotation type");
    const bool placed = PlacePieceAt(xCoord, yCoord, color);
    if (placed) {
        DoRotationFast(r);
        CurrentPlayer = color == White ? Black : White;
    }
    return placed;
}

int Board::NumWhite() const { return std::popcount(WhiteBitBoard & BoardHelper::UsedBits); }
int Board::NumBlack() const { return std::popcount(BlackBitBoard & BoardHelper::UsedBits); }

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

inline uint32_t Slot(uint64_t w, uint64_t b) {
    const uint64_t h = (w ^ (b * 0xC2B2AE3D27D4EB4Full)) * 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(h >> (64 - 9));
}

}  // namespace

KORVISH_HOT int Board::GenerateSubBoards(SuccessorBuffer& out) const {
    out.count = 0;
    const uint64_t w = WhiteBitBoard;
    const uint64_t b = BlackBitBoard;
    const detail::Outcome o = detail::Lines(w, b);
    if (o.whiteLine || o.blackLine) return 0;
    const uint64_t occupied = w | b;
    if ((occupied & BoardHelper::UsedBits) == BoardHelper::UsedBits) return 0;

    // A new stamp empties the duplicate filter without touching its slots.
    if (++out.stamp == 0) {
        out.slotStamp.fill(0);
        out.stamp = 1;
    }
    const uint32_t stamp = out.stamp;
    const bool white = CurrentPlayer == White;
    const PieceColor next = white ? Black : White;
    const bool nextIsWhite = next == White;
    int count = 0;

    for (int x = 0; x < 6; ++x) {
        for (int y = 0; y < 6; ++y) {
            const uint64_t bit = BoardHelper::Bits[XY(x, y)];
            if (occupied & bit) continue;
            const uint64_t pw = white ? w | bit : w;
            const uint64_t pb = white ? b : b | bit;
            for (int turn : kTurnOrder) {
                const uint64_t nw = BoardHelper::RotateWord(pw, turn);
                const uint64_t nb = BoardHelper::RotateWord(pb, turn);
                uint32_t slot = Slot(nw, nb);
                bool duplicate = false;
                while (out.slotStamp[slot] == stamp) {
                    const Board& seen = out.boards[out.slotIndex[slot]];
                    if (seen.WhiteBitBoard == nw && seen.BlackBitBoard == nb) {
                        duplicate = true;
                        break;
                    }
                    slot = (slot + 1) & (SuccessorBuffer::Slots - 1);
                }
                if (duplicate) continue;
                out.slotStamp[slot] = stamp;
                out.slotIndex[slot] = static_cast<uint16_t>(count);
                Board& nb2 = out.boards[count++];
                nb2.WhiteBitBoard = nw;
                nb2.BlackBitBoard = nb;
                nb2.CurrentPlayer = next;
                nb2.Evaluation = detail::EvaluateWords(nw, nb, nextIsWhite);
            }
        }
    }
    out.count = count;
    return count;
}

std::vector<Board> Board::GenerateSubBoards() const {
    auto buffer = std::make_unique<SuccessorBuffer>();
    GenerateSubBoards(*buffer);
    return std::vector<Board>(buffer->begin(), buffer->end());
}

std::vector<Board> Board::GenerateSafeBoards(bool includeCheckmates) const {
    auto mine = std::make_unique<SuccessorBuffer>();
    auto replies = std::make_unique<SuccessorBuffer>();
    GenerateSubBoards(*mine);
    std::vector<Board> safe;
    safe.reserve(mine->count);
    for (const Board& s : *mine) {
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
