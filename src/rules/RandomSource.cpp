#include "rules/RandomSource.h"

#include <cmath>
#include <limits>

namespace AI_Korvish {

int SeededRandom::UniformInt(int lo, int hi) {
    // Own arithmetic rather than std::uniform_int_distribution, whose draws differ between
    // standard libraries; seeded games must repeat everywhere.
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo) + 1;
    const uint64_t limit = std::numeric_limits<uint64_t>::max() - std::numeric_limits<uint64_t>::max() % span;
    uint64_t v;
    do v = engine_();
    while (v >= limit);
    return static_cast<int>(lo + static_cast<int64_t>(v % span));
}

float SeededRandom::UniformFloat(float lo, float hi) {
    // 2^24 + 1 evenly spaced values from lo to hi inclusive.
    constexpr uint64_t kSteps = uint64_t{1} << 24;
    const uint64_t v = engine_() % (kSteps + 1);
    const double t = static_cast<double>(v) / static_cast<double>(kSteps);
    return static_cast<float>(lo + (static_cast<double>(hi) - lo) * t);
}

RandomSource& DefaultRandom() {
    static SeededRandom source(std::random_device{}());
    return source;
}

}  // namespace AI_Korvish
