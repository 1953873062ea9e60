#include "platform/core/Clock.h"

#include <algorithm>
#include <chrono>

namespace platform {

Micros MonotonicMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

Micros SystemWallMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

void Clock::Step(Micros realStep) {
  realStep = std::max<Micros>(realStep, 0);
  realDelta_ = std::min(realStep, maxDelta);
  real_ += realStep;
  delta_ = Micros(double(realDelta_) * std::max(timeScale, 0.0));
  game_ += delta_;
  ++frames_;
}

RealClock::RealClock() : lastMono_(MonotonicMicros()) {}

void RealClock::BeginFrame() {
  Micros now = MonotonicMicros();
  Step(now - lastMono_);
  lastMono_ = now;
}

Micros RealClock::WallClock() const { return SystemWallMicros(); }

VirtualClock::VirtualClock(Micros startWall) : startWall_(startWall >= 0 ? startWall : SystemWallMicros()) {}

void VirtualClock::BeginFrame() {
  // Frame n ends at exactly n/60 s, so sixty frames make one second with no drift.
  Micros next = (frames_ + 1) * kMicrosPerSecond / kFramesPerSecond;
  Step(next - real_);
}

}  // namespace platform
