#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "rules/PieceColor.h"
#include "rules/Quadrant.h"

namespace AI_Korvish {

class Board;

// Cell i (x + 6*y, x left to right, y bottom to top) owns bit 63 - i; bits 27..0 stay clear.
// Every table is a constant expression, so nothing is built at run time.
namespace BoardHelper {

inline constexpr uint64_t Zeros = 0;
inline constexpr uint64_t Ones = ~uint64_t{0};
inline constexpr uint64_t LeftOne = 0x8000000000000000ull;
inline constexpr uint64_t UsedBits = 0xFFFFFFFFF0000000ull;  // cells 0..35

inline constexpr std::array<uint64_t, 64> Bits = [] {
    std::array<uint64_t, 64> t{};
    for (int i = 0; i < 64; ++i) t[i] = uint64_t{1} << (63 - i);
    return t;
}();

inline constexpr std::array<uint64_t, 64> EmptyBits = [] {
    std::array<uint64_t, 64> t{};
    for (int i = 0; i < 64; ++i) t[i] = ~(uint64_t{1} << (63 - i));
    return t;
}();

constexpr int XY(int x, int y) { return x + 6 * y; }

namespace detail {
constexpr uint64_t LineMask(int x0, int y0, int dx, int dy) {
    uint64_t m = 0;
    for (int k = 0; k < 5; ++k) m |= uint64_t{1} << (63 - XY(x0 + k * dx, y0 + k * dy));
    return m;
}
}  // namespace detail

inline constexpr std::array<uint64_t, 32> WinningLines = [] {
    std::array<uint64_t, 32> t{};
    for (int x = 0; x < 6; ++x) t[x] = detail::LineMask(x, 0, 0, 1);
    for (int x = 0; x < 6; ++x) t[6 + x] = detail::LineMask(x, 1, 0, 1);
    for (int y = 0; y < 6; ++y) t[12 + y] = detail::LineMask(0, y, 1, 0);
    for (int y = 0; y < 6; ++y) t[18 + y] = detail::LineMask(1, y, 1, 0);
    t[24] = detail::LineMask(0, 0, 1, 1);
    t[25] = detail::LineMask(1, 1, 1, 1);
    t[26] = detail::LineMask(4, 1, -1, 1);
    t[27] = detail::LineMask(5, 0, -1, 1);
    t[28] = detail::LineMask(1, 0, 1, 1);
    t[29] = detail::LineMask(0, 1, 1, 1);
    t[30] = detail::LineMask(4, 0, -1, 1);
    t[31] = detail::LineMask(5, 1, -1, 1);
    return t;
}();

using RotationIndices = std::array<int, 8>;

// The cells of one quadrant turn, corners first, then edges; within each group the content of
// entry k+1 moves to entry k and the content of entry 0 moves to entry 3. Made from the quarter
// turn (Quadrant.h): each entry is where the quarter turn the other way takes the one before it,
// from the quadrant's lower-left corner and the edge above it. Cell k of a word is row
// 5 - k / 6, column k % 6 (the grid read bottom row first).
constexpr RotationIndices TurnCycle(int quadrant, bool clockwise) {
    const auto [row0, col0] = QuadrantOriginOf(quadrant);
    RotationIndices t{};
    const std::pair<int, int> starts[2] = {{2, 0}, {1, 0}};
    for (int g = 0; g < 2; ++g) {
        auto [r, c] = starts[g];
        for (int k = 0; k < 4; ++k) {
            t[size_t(4 * g + k)] = (col0 + c) + 6 * (5 - (row0 + r));
            std::tie(r, c) = QuarterTurn(r, c, !clockwise);
        }
    }
    return t;
}

// Indexed by Rotation value: quadrant 0-3, each clockwise then anticlockwise.
inline constexpr std::array<RotationIndices, 8> RotationTables = [] {
    std::array<RotationIndices, 8> all{};
    for (int r = 0; r < 8; ++r) all[size_t(r)] = TurnCycle(r / 2, r % 2 == 0);
    return all;
}();

// A quadrant turn as whole-word operations: the cells that move by the same distance share one
// mask and one shift, so a turn is eight and/shift/or steps plus the mask of cells it leaves alone.
struct RotationShifts {
    uint64_t keep = 0;
    std::array<uint64_t, 8> masks{};
    std::array<int, 8> shifts{};  // > 0: shift left, < 0: shift right
    int count = 0;
};

inline constexpr std::array<RotationShifts, 8> RotationMasks = [] {
    std::array<RotationShifts, 8> all{};
    for (int r = 0; r < 8; ++r) {
        RotationShifts rs{};
        uint64_t moving = 0;
        const RotationIndices& t = RotationTables[r];
        for (int g = 0; g < 8; g += 4) {
            for (int k = 0; k < 4; ++k) {
                const int dest = t[g + k];
                const int src = t[g + (k + 1) % 4];
                moving |= uint64_t{1} << (63 - src);
                const int shift = src - dest;  // bit(dest) - bit(src)
                int slot = 0;
                while (slot < rs.count && rs.shifts[slot] != shift) ++slot;
                if (slot == rs.count) {
                    rs.shifts[slot] = shift;
                    ++rs.count;
                }
                rs.masks[slot] |= uint64_t{1} << (63 - src);
            }
        }
        rs.keep = ~moving;
        all[r] = rs;
    }
    return all;
}();

constexpr uint64_t RotateWord(uint64_t w, int r) {
    const RotationShifts& rs = RotationMasks[r];
    uint64_t out = w & rs.keep;
    for (int i = 0; i < rs.count; ++i) {
        const uint64_t part = w & rs.masks[i];
        out |= rs.shifts[i] >= 0 ? part << rs.shifts[i] : part >> -rs.shifts[i];
    }
    return out;
}

// The same turn with the rotation known at compile time, so every mask and shift is a constant.
template <int R>
#if defined(__GNUC__) || defined(__clang__)
__attribute__((always_inline))
#endif
constexpr uint64_t RotateWordFixed(uint64_t w) {
    constexpr RotationShifts rs = RotationMasks[R];
    uint64_t out = w & rs.keep;
    [&]<size_t... I>(std::index_sequence<I...>) {
        ((I < static_cast<size_t>(rs.count)
              ? (out |= rs.shifts[I] >= 0 ? (w & rs.masks[I]) << (rs.shifts[I] & 63)
                                          : (w & rs.masks[I]) >> (-rs.shifts[I] & 63))
              : out),
         ...);
    }(std::make_index_sequence<8>{});
    return out;
}

// The number of set bits, found by shifting the word left until it is zero.
int NumOneBits(uint64_t num);
int NumCommonOneBits(uint64_t left, uint64_t right);

using Grid = std::array<std::array<int, 6>, 6>;  // [row][column], 0 empty, 1 White, 2 Black

Board oldBoardToBitBoards(const Grid& boardMatrix, PieceColor player);
std::string BinaryStringToHexString(const std::string& binary);

}  // namespace BoardHelper
}  // namespace AI_Korvish
