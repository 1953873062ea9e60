/*
 * Counts set bits and converts a 6x6 grid into the two-word board. The conversion spells each
 * colour's cells as binary digits, packs them into hex digits and parses the result as a 64-bit
 * number.
 */
#include "rules/BoardHelper.h"

#include <stdexcept>

#include "rules/Board.h"

namespace AI_Korvish::BoardHelper {

int NumOneBits(uint64_t num) {
    int count = 0;
    while (num != 0) {
        if ((num & LeftOne) == LeftOne) ++count;
        num <<= 1;
    }
    return count;
}

int NumCommonOneBits(uint64_t left, uint64_t right) { return NumOneBits(left & right); }

std::string BinaryStringToHexString(const std::string& binary) {
    if (binary.empty()) return binary;
    std::string padded(binary);
    // The zeros go in front so the value is unchanged: "101" becomes "0101" and gives "5".
    if (padded.size() % 4 != 0) padded.insert(0, 4 - padded.size() % 4, '0');
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(padded.size() / 4);
    for (size_t i = 0; i < padded.size(); i += 4) {
        int v = 0;
        for (size_t k = i; k < i + 4; ++k) {
            if (padded[k] != '0' && padded[k] != '1')
                throw std::invalid_argument("Not a binary digit: '" + std::string(1, padded[k]) + "'");
            v = v * 2 + (padded[k] - '0');
        }
        hex += kHex[v];
    }
    return hex;
}

Board oldBoardToBitBoards(const Grid& boardMatrix, PieceColor player) {
    // The grid is read bottom row first, so list position k is cell k.
    std::string white, black;
    white.reserve(36);
    black.reserve(36);
    for (int row = 5; row >= 0; --row) {
        for (int col = 0; col < 6; ++col) {
            const int v = boardMatrix[row][col];
            white += v == 1 ? '1' : '0';
            black += v == 2 ? '1' : '0';
        }
    }
    // 36 cells make 9 hex digits and the 7 zeros fill the word to 16, so cell 0 lands on bit 63. A
    // lone White marble at row 5, column 0 gives 0x8000000000000000.
    const uint64_t w = std::stoull(BinaryStringToHexString(white) + "0000000", nullptr, 16);
    const uint64_t b = std::stoull(BinaryStringToHexString(black) + "0000000", nullptr, 16);
    return Board(w, b, player, 0);
}

}  // namespace AI_Korvish::BoardHelper
