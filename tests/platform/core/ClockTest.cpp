/*
 * Checks the time sources an engine frame rests on: a virtual clock that moves by whole frames, a
 * real clock that follows the machine, calendar conversion, and the I/O polling that lets virtual
 * time wait for real replies. Times are in microseconds. Pollers live in one shared list, so tests
 * unregister theirs before the locals they capture go away.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/core/Clock.h"
#include "platform/core/IoPollers.h"

using namespace platform;

TEST(VirtualClock, SixtyFramesMakeExactlyOneSecondWithoutDrift) {
  VirtualClock c(1'000'000'000);
  // A sixtieth of a second is 16666.67 µs. Dropping the fraction in all 36000 frames would leave
  // the clock 24 ms short of 600 s, so the remainder has to be carried from frame to frame.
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
  // Scaling may round in each frame; the tolerance allows one microsecond for each of the 60.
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
  // realTime keeps the full wait, while the frame's delta is cut to the 2 ms limit, so a stall
  // does not become one large step.
  EXPECT_GE(c.realTime(), 10'000);
  EXPECT_EQ(c.deltaTime(), 2'000);
}

TEST(IoPollers, WaitsForInFlightIoOnlyUntilItLandsOrTheBudgetEnds) {
  IoPollers& p = IoPollers::Get();
  int polls = 0;
  int remaining = 3;
  // The first function does a poll, the second says whether a reply is still awaited. Remaining
  // goes 3, 2, 1, 0, so the wait must stop after the third poll, long before its one-second
  // budget.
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

TEST(DateTime, CalendarFieldsOfWallClockReadings) {
  DateTime epoch = ToUtc(0);
  EXPECT_EQ(epoch.year, 1970);
  EXPECT_EQ(epoch.month, 1);
  EXPECT_EQ(epoch.day, 1);
  EXPECT_EQ(epoch.weekday, 4);  // a Thursday
  // The division must round down, not towards zero, or -1 would land on the first second of 1970.
  DateTime before = ToUtc(-1);  // one microsecond earlier is still 1969
  EXPECT_EQ(before.year, 1969);
  EXPECT_EQ(before.second, 59);
  // 2026-12-22 22:00:00 UTC, a Tuesday.
  DateTime t = ToUtc(Micros(1797976800) * kMicrosPerSecond + 5);
  EXPECT_EQ(t.year, 2026);
  EXPECT_EQ(t.month, 12);
  EXPECT_EQ(t.day, 22);
  EXPECT_EQ(t.hour, 22);
  EXPECT_EQ(t.minute, 0);
  EXPECT_EQ(t.weekday, 2);
  // Under the virtual clock a day of frames moves the date by one.
  VirtualClock c(Micros(1797976800) * kMicrosPerSecond);
  // The product is 5,184,000 frames, or 86,400 s.
  for (int i = 0; i < 60 * 60 * 60 * 24; ++i) c.BeginFrame();
  EXPECT_EQ(ToUtc(c.WallClock()).day, 23);
}

#include "platform/core/Engine.h"

TEST(EngineFrame, PollsNetworkClientsOncePerFrameAndWaitsForInFlightIoUnderTheVirtualClock) {
  EngineConfig cfg;
  cfg.render = false;
  Engine engine(cfg);
  int polls = 0;
  bool inFlight = false;
  int id = IoPollers::Get().Register({[&] {
                                        ++polls;
                                        // The reply lands on the third poll of the frame.
                                        if (inFlight && polls % 3 == 0) inFlight = false;
                                      },
                                      [&] { return inFlight; }});
  engine.Frame();
  engine.Frame();
  EXPECT_EQ(polls, 2);
  inFlight = true;
  // Without this reset the count would stand at 2, so the frame's first poll would already be the
  // third and clear the flag without any waiting.
  polls = 0;
  engine.Frame();
  EXPECT_FALSE(inFlight);  // the frame waited (in real time) until the reply arrived
  EXPECT_EQ(polls, 3);
  IoPollers::Get().Unregister(id);
}
