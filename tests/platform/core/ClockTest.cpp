#include <gtest/gtest.h>

#include <thread>

#include "platform/core/Clock.h"
#include "platform/core/IoPollers.h"

using namespace platform;

TEST(VirtualClock, SixtyFramesMakeExactlyOneSecondWithoutDrift) {
  VirtualClock c(1'000'000'000);
  for (int i = 0; i < 60 * 600; ++i) c.BeginFrame();
  EXPECT_EQ(c.realTime(), 600 * kMicrosPerSecond);
  EXPECT_EQ(c.gameTime(), 600 * kMicrosPerSecond);
  EXPECT_EQ(c.frameCount(), 36000);
  EXPECT_EQ(c.WallClock(), 1'000'000'000 + 600 * kMicrosPerSecond);
  // Frames alternate between 16666 and 16667 µs.
  EXPECT_GE(c.deltaTime(), 16666);
  EXPECT_LE(c.deltaTime(), 16667);
}

TEST(VirtualClock, TimeScaleSlowsGameTimeOnly) {
  VirtualClock c(0);
  c.timeScale = 0.5;
  for (int i = 0; i < 60; ++i) c.BeginFrame();
  EXPECT_EQ(c.realTime(), kMicrosPerSecond);
  EXPECT_NEAR(double(c.gameTime()), 0.5e6, 60.0);
  c.timeScale = 0;
  c.BeginFrame();
  EXPECT_EQ(c.deltaTime(), 0);
  EXPECT_GT(c.unscaledDeltaTime(), 0);
}

TEST(VirtualClock, WallClockStartsAtTheRealTimeOfStartUp) {
  Micros before = SystemWallMicros();
  VirtualClock c;
  Micros after = SystemWallMicros();
  EXPECT_GE(c.WallClock(), before);
  EXPECT_LE(c.WallClock(), after);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_LE(c.WallClock(), after);  // real time passing does not move it
}

TEST(RealClock, FollowsTheMachineAndClampsLongFrames) {
  RealClock c;
  c.maxDelta = SecondsToMicros(0.002);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  c.BeginFrame();
  EXPECT_GE(c.realTime(), 10'000);
  EXPECT_EQ(c.deltaTime(), 2'000);
}

TEST(IoPollers, WaitsForInFlightIoOnlyUntilItLandsOrTheBudgetEnds) {
  IoPollers& p = IoPollers::Get();
  int polls = 0;
  int remaining = 3;
  int id = p.Register({[&] { ++polls; if (remaining > 0) --remaining; }, [&] { return remaining > 0; }});
  p.PollWithBudget(1'000'000);
  EXPECT_EQ(remaining, 0);
  EXPECT_EQ(polls, 3);
  p.Unregister(id);

  // An endpoint that never answers: the frame waits about its budget, not longer.
  int never = p.Register({[] {}, [] { return true; }});
  Micros t0 = MonotonicMicros();
  p.PollWithBudget(1000);
  Micros spent = MonotonicMicros() - t0;
  EXPECT_GE(spent, 1000);
  EXPECT_LT(spent, 200'000);
  EXPECT_TRUE(p.HasPendingIO());
  p.Unregister(never);
  EXPECT_FALSE(p.HasPendingIO());
}
