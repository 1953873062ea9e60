#pragma once

#include <algorithm>
#include <atomic>

#include "rules/SearchClock.h"

namespace RulesBench {

// Real time plus the frames a game would have drawn: a pause moves the clock on by at least one
// frame without waiting, so the budgets (which include the pauses) behave as in a 60 fps match
// while the benchmark spends its wall time only on searching.
class FrameClock final : public AI_Korvish::SearchClock {
public:
    static constexpr double kFrame = 1.0 / 60.0;
    double NowSeconds() const override { return real_.NowSeconds() + offset_.load(); }
    void Pause(double seconds) { offset_.fetch_add(std::max(seconds, kFrame)); }

private:
    AI_Korvish::SteadyClock real_;
    std::atomic<double> offset_{0.0};
};

}  // namespace RulesBench
