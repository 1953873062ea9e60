#include "platform/core/Clock.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace platform {

Micros MonotonicMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

Micros SystemWallMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

namespace {
DateTime FromTm(const std::tm& t) {
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_wday};
}
std::time_t Seconds(Micros wall) {
  // Round towards minus infinity so a time just before the epoch is still the previous second.
  return std::time_t(wall >= 0 ? wall / kMicrosPerSecond : -((-wall + kMicrosPerSecond - 1) / kMicrosPerSecond));
}
}  // namespace

DateTime ToUtc(Micros wall) {
  std::time_t s = Seconds(wall);
  std::tm t{};
  gmtime_r(&s, &t);
  return FromTm(t);
}

DateTime ToLocal(Micros wall) {
  std::time_t s = Seconds(wall);
  std::tm t{};
  localtime_r(&s, &t);
  return FromTm(t);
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
