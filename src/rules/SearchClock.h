#pragma once

#include <atomic>

namespace AI_Korvish {

// Seconds on a monotonic scale. The timed search reads it at every node, possibly from a worker
// thread, so implementations must be safe to read from another thread.
class SearchClock {
public:
    virtual ~SearchClock() = default;
    virtual double NowSeconds() const = 0;
};

// Real time (std::chrono::steady_clock).
class SteadyClock final : public SearchClock {
public:
    double NowSeconds() const override;
};

const SearchClock& DefaultClock();

// A clock that moves only when told to: tests and benchmarks drive it. Each read can also step
// it forward, which stands in for the time a search spends per node.
class ManualClock final : public SearchClock {
public:
    explicit ManualClock(double start = 0.0, double stepPerRead = 0.0) : now_(start), step_(stepPerRead) {}
    double NowSeconds() const override {
        if (step_ == 0.0) return now_.load();
        return Add(step_) + step_;
    }
    void Advance(double seconds) { Add(seconds); }
    void Set(double seconds) { now_.store(seconds); }
    void SetStepPerRead(double step) { step_ = step; }

private:
    // atomic<double>::fetch_add is missing from some standard libraries (the browser build's).
    double Add(double delta) const {
        double seen = now_.load();
        while (!now_.compare_exchange_weak(seen, seen + delta)) {
        }
        return seen;
    }
    mutable std::atomic<double> now_;
    double step_;
};

}  // namespace AI_Korvish
