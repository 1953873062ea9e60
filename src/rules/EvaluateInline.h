#pragma once

// The evaluation used inside move generation, kept in a header so the generator inlines it.

#include <array>
#include <bit>
#include <cstdint>

#include "rules/BoardHelper.h"

namespace AI_Korvish::detail {

#if defined(__GNUC__) || defined(__clang__)
#define KORVISH_INLINE inline __attribute__((always_inline))
#else
#define KORVISH_INLINE inline
#endif

// A bit count that stays in line: without a popcount instruction in the target, std::popcount
// becomes a library call, which costs more than these few operations.
KORVISH_INLINE int Popcount32(uint32_t x) {
#if defined(__POPCNT__) || !(defined(__x86_64__) || defined(__i386__))
    return std::popcount(x);
#else
    x = x - ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0Fu;
    return static_cast<int>((x * 0x01010101u) >> 24);
#endif
}

KORVISH_INLINE int Popcount64(uint64_t x) {
#if defined(__POPCNT__) || !(defined(__x86_64__) || defined(__i386__))
    return std::popcount(x);
#else
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int>((x * 0x0101010101010101ull) >> 56);
#endif
}

struct Outcome {
    bool whiteLine;
    bool blackLine;
};

// The cells where a line of five in one direction may start: for a step of 1 (along a row) the
// first two columns, 6 (along a column) the first two rows, 7 (up and right) both, 5 (up and
// left) the last two columns of the first two rows. Every line of WinningLines starts at one.
inline constexpr uint64_t FiveStarts(int step) {
    uint64_t m = 0;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool starts = step == 1 ? x <= 1 : step == 6 ? y <= 1 : step == 7 ? x <= 1 && y <= 1 : x >= 4 && y <= 1;
            if (starts) m |= BoardHelper::Bits[BoardHelper::XY(x, y)];
        }
    return m;
}

inline constexpr uint64_t kFiveStartsRow = FiveStarts(1), kFiveStartsColumn = FiveStarts(6),
                          kFiveStartsUp = FiveStarts(7), kFiveStartsDown = FiveStarts(5);

// The lines that start at those cells are exactly the 32 of WinningLines.
static_assert([] {
    int found = 0;
    for (int step : {1, 6, 7, 5})
        for (int i = 0; i < 36; ++i) {
            if (!(FiveStarts(step) & BoardHelper::Bits[i])) continue;
            uint64_t line = 0;
            for (int k = 0; k < 5; ++k) line |= BoardHelper::Bits[i + k * step];
            for (uint64_t l : BoardHelper::WinningLines) found += l == line;
        }
    return found == 32;
}());

// Whether a word holds a whole line of WinningLines: each direction is three shifts and ands
// (cell i + k * step holds bit 63 - i - k * step, which a left shift by k * step brings onto cell
// i's bit), kept to the cells where a line starts, so a line never wraps round a row and the
// bits below the board never count.
KORVISH_INLINE bool HasFive(uint64_t w) {
    auto along = [w](int step) {
        const uint64_t two = w & (w << step);
        const uint64_t four = two & (two << (2 * step));
        return four & (w << (4 * step));
    };
    return ((along(1) & kFiveStartsRow) | (along(6) & kFiveStartsColumn) | (along(7) & kFiveStartsUp) |
            (along(5) & kFiveStartsDown)) != 0;
}

inline Outcome Lines(uint64_t w, uint64_t b) { return {HasFive(w), HasFive(b)}; }

// The same, line by line (the definition: the tests hold HasFive to it).
inline Outcome LinesOneByOne(uint64_t w, uint64_t b) {
    bool wl = false, bl = false;
    for (uint64_t line : BoardHelper::WinningLines) {
        wl |= (w & line) == line;
        bl |= (b & line) == line;
    }
    return {wl, bl};
}

// For each cell, the set of the 32 lines through it (bit i: WinningLines[i]).
inline constexpr std::array<uint32_t, 36> LinesThroughCell = [] {
    std::array<uint32_t, 36> t{};
    for (int cell = 0; cell < 36; ++cell)
        for (int i = 0; i < 32; ++i)
            if (BoardHelper::WinningLines[i] & (uint64_t{1} << (63 - cell))) t[cell] |= uint32_t{1} << i;
    return t;
}();

// The number of one colour's marbles on each of the 32 lines, kept as three bit planes (bit i of
// plane k is bit k of line i's count), plus the lines that hold any of them. Adding a marble is a
// ripple-carry add of its line set; counts never exceed 5.
struct LineCounts {
    uint32_t c0 = 0, c1 = 0, c2 = 0;
    uint32_t touched = 0;
    int marbles = 0;
};

KORVISH_INLINE LineCounts CountLines(uint64_t word) {
    LineCounts n;
    uint64_t x = word & BoardHelper::UsedBits;
    while (x) {
        const uint32_t m = LinesThroughCell[63 - std::countr_zero(x)];
        x &= x - 1;
        ++n.marbles;
        n.touched |= m;
        const uint32_t carry0 = n.c0 & m;
        n.c0 ^= m;
        const uint32_t carry1 = n.c1 & carry0;
        n.c1 ^= carry0;
        n.c2 |= carry1;
    }
    return n;
}

// Counts of two disjoint sets of cells, added lane by lane (no line holds more than five).
KORVISH_INLINE LineCounts AddCounts(const LineCounts& a, const LineCounts& b) {
    LineCounts n;
    const uint32_t k0 = a.c0 & b.c0;
    n.c0 = a.c0 ^ b.c0;
    const uint32_t x1 = a.c1 ^ b.c1;
    n.c1 = x1 ^ k0;
    const uint32_t k1 = (a.c1 & b.c1) | (k0 & x1);
    n.c2 = a.c2 | b.c2 | k1;
    n.touched = a.touched | b.touched;
    n.marbles = a.marbles + b.marbles;
    return n;
}

KORVISH_INLINE LineCounts AddCell(const LineCounts& a, int cell) {
    LineCounts n = a;
    const uint32_t m = LinesThroughCell[cell];
    n.touched |= m;
    const uint32_t carry0 = n.c0 & m;
    n.c0 ^= m;
    const uint32_t carry1 = n.c1 & carry0;
    n.c1 ^= carry0;
    n.c2 |= carry1;
    ++n.marbles;
    return n;
}

// How the evaluation counts bits: in line (above), or with the processor's instruction, which
// the generator uses where the processor has it (the generator's code for it is built for it).
struct PortablePopcount {
    static KORVISH_INLINE int Count(uint32_t x) { return Popcount32(x); }
};
#if defined(__GNUC__) || defined(__clang__)
struct BuiltinPopcount {
    static KORVISH_INLINE int Count(uint32_t x) { return __builtin_popcount(x); }
};
#endif

// The longest count among the given lines and how many of them reach it (0, 0 for none).
struct Chain {
    int length;
    int count;
};

template <class Pop = PortablePopcount>
KORVISH_INLINE Chain LongestChain(const LineCounts& n, uint32_t lines) {
    uint32_t cand = lines;
    int length = 0;
    uint32_t t = cand & n.c2;
    if (t) { cand = t; length |= 4; }
    t = cand & n.c1;
    if (t) { cand = t; length |= 2; }
    t = cand & n.c0;
    if (t) { cand = t; length |= 1; }
    return {length, length ? Pop::Count(cand) : 0};
}

KORVISH_INLINE uint32_t FiveLines(const LineCounts& n) { return n.c2 & ~n.c1 & n.c0; }

template <class Pop = PortablePopcount>
KORVISH_INLINE int32_t ChainScore(const LineCounts& white, const LineCounts& black) {
    // A line counts for a side when it holds that side's marbles and none of the other's.
    const Chain w = LongestChain<Pop>(white, white.touched & ~black.touched);
    const Chain b = LongestChain<Pop>(black, black.touched & ~white.touched);
    return 100 * (w.length - b.length) + (w.count - b.count);
}

inline int32_t Chains(uint64_t w, uint64_t b) { return ChainScore(CountLines(w), CountLines(b)); }

// whiteToMove: CurrentPlayer is White, so the last mover was Black.
template <class Pop = PortablePopcount>
KORVISH_INLINE int32_t EvaluateCounts(const LineCounts& white, const LineCounts& black, bool whiteToMove) {
    const int32_t s = whiteToMove ? -1 : 1;
    const bool whiteLine = FiveLines(white) != 0;
    const bool blackLine = FiveLines(black) != 0;
    if (whiteLine && blackLine) return 0;
    if (whiteLine) return 1000000 * s;
    if (blackLine) return -1000000 * s;
    if (black.marbles == 18) return 0;
    return ChainScore<Pop>(white, black) * s;
}

KORVISH_INLINE int32_t EvaluateWords(uint64_t w, uint64_t b, bool whiteToMove) {
    return EvaluateCounts(CountLines(w), CountLines(b), whiteToMove);
}

}  // namespace AI_Korvish::detail
