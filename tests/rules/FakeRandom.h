#pragma once

#include <deque>
#include <stdexcept>

#include "rules/RandomSource.h"

namespace RulesTest {

// Integers come from a script (then the lowest value); floats sit at a chosen point of their range.
class ScriptedRandom final : public AI_Korvish::RandomSource {
public:
    std::deque<int> ints;
    float floatPoint = 0.0f;  // 0 gives the low end, 1 the high end
    int intDraws = 0;

    int UniformInt(int lo, int hi) override {
        ++intDraws;
        if (ints.empty()) return lo;
        const int v = ints.front();
        ints.pop_front();
        if (v < lo || v > hi) throw std::out_of_range("scripted value outside the drawn range");
        return v;
    }
    float UniformFloat(float lo, float hi) override { return lo + (hi - lo) * floatPoint; }
};

}  // namespace RulesTest
