#pragma once

// The evaluation used inside move generation, kept in a header so the generator inlines it.

#include <bit>
#include <cstdint>

#include "rules/BoardHelper.h"

namespace AI_Korvish::detail {

// Hardware popcount where the CPU has it; the generic build still runs everywhere.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(__SANITIZE_ADDRESS__) && !defined(KORVISH_NO_CLONES)
#define KORVISH_HOT __attribute__((target_clones("popcnt", "default")))
#else
#define KORVISH_HOT
#endif

struct Outcome {
    bool whiteLine;
    bool blackLine;
};

inline Outcome Lines(uint64_t w, uint64_t b) {
    bool wl = false, bl = false;
    for (uint64_t line : BoardHelper::WinningLines) {
        wl |= (w & line) == line;
        bl |= (b & line) == line;
    }
    return {wl, bl};
}

inline int32_t Chains(uint64_t w, uint64_t b) {
    int whiteMax = 0, whiteCount = 0, blackMax = 0, blackCount = 0;
    for (uint64_t line : BoardHelper::WinningLines) {
        const uint64_t wl = w & line;
        const uint64_t bl = b & line;
        if (wl != 0 && bl == 0) {
            const int n = std::popcount(wl);
            if (n >= whiteMax) {
                whiteCount = n == whiteMax ? whiteCount + 1 : 1;
                whiteMax = n;
            }
        } else if (bl != 0 && wl == 0) {
            const int n = std::popcount(bl);
            if (n >= blackMax) {
                blackCount = n == blackMax ? blackCount + 1 : 1;
                blackMax = n;
            }
        }
    }
    return 100 * (whiteMax - blackMax) + (whiteCount - blackCount);
}

// lastMoverIsWhite: the colour that is not CurrentPlayer is White.
inline int32_t EvaluateWords(uint64_t w, uint64_t b, bool whiteToMove) {
    const int32_t s = whiteToMove ? -1 : 1;
    const Outcome o = Lines(w, b);
    if (o.whiteLine && o.blackLine) return 0;
    if (o.whiteLine) return 1000000 * s;
    if (o.blackLine) return -1000000 * s;
    if (std::popcount(b & BoardHelper::UsedBits) == 18) return 0;
    return Chains(w, b) * s;
}

}  // namespace AI_Korvish::detail
