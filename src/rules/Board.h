#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "rules/BoardHelper.h"
#include "rules/PieceColor.h"

namespace AI_Korvish {

class SuccessorBuffer;

// A position as two 64-bit words, plus the score the move generator gave it and the colour to
// move. Copied freely; equality and hashing use the two words only.
class Board {
public:
    uint64_t WhiteBitBoard = 0;
    uint64_t BlackBitBoard = 0;
    int32_t Evaluation = 0;
    PieceColor CurrentPlayer = White;

    Board() = default;
    Board(uint64_t wbits, uint64_t bbits, PieceColor player, int32_t eva)
        : WhiteBitBoard(wbits), BlackBitBoard(bbits), Evaluation(eva), CurrentPlayer(player) {}
    Board(const Board&) = default;
    Board& operator=(const Board&) = default;

    void Copy(const Board& b) { *this = b; }
    void Clear() {
        WhiteBitBoard = BoardHelper::Zeros;
        BlackBitBoard = BoardHelper::Zeros;
        CurrentPlayer = White;
    }

    static constexpr int XY(int x, int y) { return x + 6 * y; }

    PieceColor GetColorAt(int xCoord, int yCoord) const;
    // Throws std::out_of_range("Invalid piece color") for a colour other than Empty/White/Black.
    bool PlacePieceAt(int xCoord, int yCoord, PieceColor color);
    void PlacePieceAtFast(int xCoord, int yCoord, PieceColor color) {
        const uint64_t bit = BoardHelper::Bits[XY(xCoord, yCoord)];
        if (color == White) WhiteBitBoard |= bit;
        else BlackBitBoard |= bit;
    }
    // Throws std::invalid_argument("Invalid rotation type") outside 0..7.
    void DoRotation(int r);
    void DoRotationFast(int r) {
        WhiteBitBoard = BoardHelper::RotateWord(WhiteBitBoard, r);
        BlackBitBoard = BoardHelper::RotateWord(BlackBitBoard, r);
    }
    bool ApplyMove(int xCoord, int yCoord, PieceColor color, int r);
    void ApplyMoveFast(int xCoord, int yCoord, PieceColor color, int r) {
        PlacePieceAtFast(xCoord, yCoord, color);
        DoRotationFast(r);
        CurrentPlayer = color == White ? Black : White;
    }

    int NumWhite() const;
    int NumBlack() const;
    PieceColor GetWinner() const;
    bool IsDraw() const;

    bool Equals(const Board& other) const {
        return WhiteBitBoard == other.WhiteBitBoard && BlackBitBoard == other.BlackBitBoard;
    }
    bool operator==(const Board& other) const { return Equals(other); }
    int32_t GetHashCode() const {
        auto h = [](uint64_t w) { return static_cast<uint32_t>(w >> 32) ^ static_cast<uint32_t>(w); };
        return static_cast<int32_t>(h(WhiteBitBoard) ^ h(BlackBitBoard));
    }
    std::string ToString() const;

    // Move generation. The list forms allocate; the search uses the buffer form.
    std::vector<Board> GenerateSubBoards() const;
    int GenerateSubBoards(SuccessorBuffer& out) const;
    // The buffer form through the code built for every processor of the target, whatever this one
    // has (the form above picks code that uses its bit-count instruction where it has one); the
    // answer is the same, and the tests hold the two to it.
    int GenerateSubBoardsPortable(SuccessorBuffer& out) const;
    std::vector<Board> GenerateSafeBoards(bool includeCheckmates = false) const;
};

struct BoardHash {
    size_t operator()(const Board& b) const {
        return static_cast<size_t>(static_cast<uint32_t>(b.GetHashCode()));
    }
};

// Caller-owned room for one position's successors, with the duplicate filter that generation
// needs; reused across calls so the search allocates nothing per node.
class SuccessorBuffer {
public:
    static constexpr int Capacity = 36 * 8;
    std::array<Board, Capacity> boards;
    int count = 0;

    const Board* begin() const { return boards.data(); }
    const Board* end() const { return boards.data() + count; }
    Board* begin() { return boards.data(); }
    Board* end() { return boards.data() + count; }

private:
    friend class Board;
    static constexpr int SlotBits = 9;
    static constexpr int Slots = 1 << SlotBits;
    std::array<uint32_t, Slots> slotStamp{};
    std::array<uint16_t, Slots> slotIndex{};
    uint32_t stamp = 0;
};

}  // namespace AI_Korvish
