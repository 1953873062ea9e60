#pragma once

#include <algorithm>
#include <atomic>

#include "rules/SearchClock.h"

namespace RulesBench {

// Real time plus the pauses a game would have waited: a pause moves the clock on without
// waiting, so the budgets (which include the pauses) behave as in a match while the benchmark
// spends its wall time only on searching. With whole frames, every pause lasts at least one
// 60 fps frame, as when the search runs on the main thread; without, a pause is as long as asked,
// as when the game runs the search on its worker thread.
class FrameClock final : public AI_Korvish::SearchClock {
public:
    static constexpr double kFrame = 1.0 / 60.0;
    explicit FrameClock(bool wholeFrames) : wholeFrames_(wholeFrames) {}
    double NowSeconds() const override { return real_.NowSeconds() + offset_.load(); }
    void Pause(double seconds) { offset_.fetch_add(wholeFrames_ ? std::max(seconds, kFrame) : seconds); }

private:
    bool wholeFrames_;
    AI_Korvish::SteadyClock real_;
    std::atomic<double> offset_{0.0};
};

}  // namespace RulesBench
