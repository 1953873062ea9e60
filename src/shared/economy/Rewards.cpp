#include "shared/economy/Rewards.h"


namespace korvish::economy {

namespace {

// n / 2^shift rounded to the nearest whole number, a half going to the even neighbour.
uint64_t ShiftRoundingHalfToEven(uint64_t n, int shift) {
    if (shift <= 0) return n;
    const uint64_t whole = n >> shift;
    const uint64_t rest = n & ((uint64_t{1} << shift) - 1);
    const uint64_t half = uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (whole & 1))) return whole + 1;
    return whole;
}

}  // namespace

int32_t DrawReward(int32_t prize) {
    // 0.7f is exactly 11744051 / 2^24 and a prize of up to 2^31 is exact in single precision
    // only below 2^24; so the single-precision product is float(prize) x 11744051 / 2^24 rounded
    // to 24 significant bits, half to even, which whole numbers compute without the FPU's mode.
    constexpr uint64_t kSevenTenths = 11744051;  // 0.7f x 2^24
    const bool negative = prize < 0;
    uint64_t p = negative ? uint64_t(-int64_t{prize}) : uint64_t(prize);
    auto bits = [](uint64_t v) {
        int b = 0;
        while (v >> b) ++b;
        return b;
    };
    // float(prize): 24 significant bits.
    int extra = bits(p) - 24;
    if (extra > 0) p = ShiftRoundingHalfToEven(p, extra) << extra;
    // The product, scaled by 2^24, then rounded to 24 significant bits as a float is.
    uint64_t product = p * kSevenTenths;
    extra = bits(product) - 24;
    if (extra > 0) product = ShiftRoundingHalfToEven(product, extra) << extra;
    const int32_t reward = static_cast<int32_t>(ShiftRoundingHalfToEven(product, 24));
    return negative ? -reward : reward;
}

int32_t MatchReward(MatchOutcome outcome, int32_t prize) {
    switch (outcome) {
    case MatchOutcome::Win: return prize;
    case MatchOutcome::Draw: return DrawReward(prize);
    case MatchOutcome::Loss: return 0;
    }
    return 0;
}

int32_t MatchPoints(MatchOutcome outcome) {
    switch (outcome) {
    case MatchOutcome::Win: return kWinPoints;
    case MatchOutcome::Draw: return kDrawPoints;
    case MatchOutcome::Loss: return 0;
    }
    return 0;
}

}  // namespace korvish::economy
