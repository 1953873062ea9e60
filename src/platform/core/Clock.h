#pragma once
// One clock for the whole engine. The real clock follows the machine; the virtual clock moves
// only when a frame is stepped, by exactly 1/60 s, so timers in tests run in milliseconds and
// give the same result on every run.
#include <cstdint>

namespace platform {

using Micros = int64_t;
constexpr Micros kMicrosPerSecond = 1'000'000;
constexpr Micros SecondsToMicros(double s) { return Micros(s * 1e6 + (s >= 0 ? 0.5 : -0.5)); }
constexpr double MicrosToSeconds(Micros us) { return double(us) / 1e6; }

class Clock {
 public:
  virtual ~Clock() = default;

  // Moves the clock to the start of the next frame.
  virtual void BeginFrame() = 0;
  virtual bool IsVirtual() const = 0;
  // Microseconds since the Unix epoch; under the virtual clock it starts at the real wall-clock
  // time of start-up and moves with the frames.
  virtual Micros WallClock() const = 0;

  Micros deltaTime() const { return delta_; }          // game time of the current frame
  Micros unscaledDeltaTime() const { return realDelta_; }
  Micros gameTime() const { return game_; }            // scaled, stops while timeScale is 0
  Micros realTime() const { return real_; }            // since start-up, never scaled
  int64_t frameCount() const { return frames_; }

  // Game time runs at this rate against real time (0 pauses game-time waits and tweens).
  double timeScale = 1.0;
  // Longest frame the game sees: a stall (debugger, window drag) must not jump timers past
  // their ends in one step.
  Micros maxDelta = SecondsToMicros(0.1);

 protected:
  void Step(Micros realStep);
  Micros delta_ = 0, realDelta_ = 0, game_ = 0, real_ = 0;
  int64_t frames_ = 0;
};

class RealClock final : public Clock {
 public:
  RealClock();
  void BeginFrame() override;
  bool IsVirtual() const override { return false; }
  Micros WallClock() const override;

 private:
  Micros lastMono_;
};

class VirtualClock final : public Clock {
 public:
  // startWall: the wall-clock time the virtual clock starts at (default: now).
  explicit VirtualClock(Micros startWall = -1);
  void BeginFrame() override;
  bool IsVirtual() const override { return true; }
  Micros WallClock() const override { return startWall_ + real_; }
  static constexpr int kFramesPerSecond = 60;

 private:
  Micros startWall_;
};

// Calendar fields of a wall-clock reading (Clock::WallClock()), in UTC or in the machine's time
// zone. month 1-12, day 1-31, weekday 0 = Sunday.
struct DateTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, weekday = 4;
};
DateTime ToUtc(Micros wall);
DateTime ToLocal(Micros wall);

// Monotonic and wall-clock readings of the machine, for code that must not follow the virtual
// clock (I/O time-outs measured on the wall clock, benchmarks).
Micros MonotonicMicros();
Micros SystemWallMicros();

}  // namespace platform
