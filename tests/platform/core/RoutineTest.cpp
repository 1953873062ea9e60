/*
 * Checks how coroutines started by a component wait, nest, stop and fail. Runner holds the
 * coroutines; a test passes one to StartRoutine, which runs it to its first suspension before
 * returning, then steps the engine with the fixture's Frames. Results come back through Runner's
 * log, its count of live Guard objects, counters and flags owned by the test, and RoutineHandle.
 * Frame counts are exact, since a check one frame early or late could see another state.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/EngineFixture.h"
#include "platform/core/Routine.h"

using namespace platform;

namespace {

// Counts itself in and out through the pointer, so a test can tell whether a coroutine's locals
// have been destroyed even when its body did not run to the end. The int must outlive the guard.
struct Guard {
  explicit Guard(int* alive) : alive(alive) { ++*alive; }
  ~Guard() { --*alive; }
  int* alive;
};

class Runner : public Component {
 public:
  std::vector<std::string> log;
  int alive = 0;

  Routine GameWait(double s) {
    co_await WaitForSeconds(s);
    log.push_back("game");
  }
  Routine RealWait(double s) {
    co_await WaitForSecondsRealtime(s);
    log.push_back("real");
  }
  // Waits 100 s, or 6000 frames of 1/60 s, far longer than the tests step, so here it ends by Stop
  // or by destruction and the log line stays unreached.
  Routine Holder() {
    Guard g(&alive);
    co_await WaitForSeconds(100);
    log.push_back("never");
  }
  Routine Child(int n) {
    Guard g(&alive);
    for (int i = 0; i < n; ++i) co_await NextFrame{};
    log.push_back("child done");
  }
  Routine Parent() {
    log.push_back("parent start");
    co_await Child(3);
    log.push_back("parent after child");
  }
  Routine Waiter(RoutineHandle other) {
    co_await other;
    log.push_back("waiter resumed");
  }
  Routine Immediate() {
    log.push_back("immediate");
    // Makes this body a coroutine; nothing else in it would.
    co_return;
  }
  Routine ParentOfImmediate() {
    co_await Immediate();
    log.push_back("went on at once");
  }
  // Counts before it waits, so the counter is 1 after the start and 1 + k after k frames. It has
  // no end of its own. In the tests a bare Frames(n) is the fixture's stepping call, not this.
  Routine Frames(int* counter) {
    for (;;) {
      ++*counter;
      co_await NextFrame{};
    }
  }
  Routine Until(bool* flag) {
    // The lambda copies the pointer, not the bool, so each check reads the flag's current value.
    co_await WaitUntil([flag] { return *flag; });
    log.push_back("flag seen");
  }
  Routine Thrower() {
    // Suspends first, so the throw happens while a frame resumes the routine, not inside
    // StartRoutine.
    co_await NextFrame{};
    throw std::runtime_error("boom");
  }
};

class RoutineTest : public korvish::test::EngineFixture {
 protected:
  Runner* MakeRunner() { return Root()->AddComponent<Runner>(); }
};

TEST_F(RoutineTest, GameTimeWaitStopsWhileTimeScaleIsZeroButRealTimeWaitGoesOn) {
  Runner* r = MakeRunner();
  r->StartRoutine(r->GameWait(1.0));
  r->StartRoutine(r->RealWait(1.0));
  engine->clock().timeScale = 0;
  Frames(61);
  EXPECT_EQ(r->log, (std::vector<std::string>{"real"}));
  engine->clock().timeScale = 1;
  // The frozen frames gave the game wait nothing: 59/60 s is still short of 1 s, and two more
  // frames take it to 61/60, clear of rounding at the boundary.
  Frames(59);
  EXPECT_EQ(r->log, (std::vector<std::string>{"real"}));
  Frames(2);
  EXPECT_EQ(r->log, (std::vector<std::string>{"real", "game"}));
}

TEST_F(RoutineTest, GameTimeWaitEndsOnTheFrameTheTimeIsReached) {
  Runner* r = MakeRunner();
  r->StartRoutine(r->GameWait(0.5));  // 30 frames of 1/60 s
  Frames(29);
  EXPECT_TRUE(r->log.empty());
  Frames(1);
  EXPECT_EQ(r->log, (std::vector<std::string>{"game"}));
}

TEST_F(RoutineTest, StoppingMidWaitDestroysTheFrameAndItsLocals) {
  Runner* r = MakeRunner();
  RoutineHandle h = r->StartRoutine(r->Holder());
  EXPECT_EQ(r->alive, 1);
  EXPECT_TRUE(h.IsRunning());
  Frames(3);
  h.Stop();
  EXPECT_EQ(r->alive, 0);
  EXPECT_FALSE(h.IsRunning());
  Frames(3);
  EXPECT_TRUE(r->log.empty());
  h.Stop();  // a second stop is harmless
}

TEST_F(RoutineTest, AwaitingARoutineRunsItAsAChildAndContinuesWhenItEnds) {
  Runner* r = MakeRunner();
  r->StartRoutine(r->Parent());
  EXPECT_EQ(r->log, (std::vector<std::string>{"parent start"}));
  // Child(3) suspends three times: after two frames it sits in its third wait, and the third frame
  // ends both child and parent.
  Frames(2);
  EXPECT_EQ(r->log.size(), 1u);
  Frames(1);
  EXPECT_EQ(r->log, (std::vector<std::string>{"parent start", "child done", "parent after child"}));
}

TEST_F(RoutineTest, ChildThatEndsAtOnceLetsTheParentGoOnInTheSameCall) {
  Runner* r = MakeRunner();
  r->StartRoutine(r->ParentOfImmediate());
  EXPECT_EQ(r->log, (std::vector<std::string>{"immediate", "went on at once"}));
}

TEST_F(RoutineTest, StoppingTheParentStopsItsChild) {
  Runner* r = MakeRunner();
  RoutineHandle h = r->StartRoutine(r->Parent());
  EXPECT_EQ(r->alive, 1);  // the child's guard
  h.Stop();
  EXPECT_EQ(r->alive, 0);
  Frames(5);
  EXPECT_EQ(r->log, (std::vector<std::string>{"parent start"}));
}

TEST_F(RoutineTest, AwaitingAHandleWaitsForAnIndependentRoutine) {
  Runner* r = MakeRunner();
  RoutineHandle child = r->StartRoutine(r->Child(2));
  r->StartRoutine(r->Waiter(child));
  Frames(2);
  EXPECT_EQ(r->log, (std::vector<std::string>{"child done", "waiter resumed"}));
}

TEST_F(RoutineTest, StoppingTheAwaitedRoutineReleasesItsWaiter) {
  Runner* r = MakeRunner();
  RoutineHandle child = r->StartRoutine(r->Holder());
  r->StartRoutine(r->Waiter(child));
  // Stop resumes the waiter within the call; no frame is stepped before the log is read.
  child.Stop();
  EXPECT_EQ(r->log, (std::vector<std::string>{"waiter resumed"}));
}

TEST_F(RoutineTest, NextFrameResumesOncePerFrame) {
  Runner* r = MakeRunner();
  int n = 0;
  r->StartRoutine(r->Frames(&n));
  EXPECT_EQ(n, 1);
  Frames(10);
  EXPECT_EQ(n, 11);
}

TEST_F(RoutineTest, WaitUntilIsCheckedEachFrame) {
  Runner* r = MakeRunner();
  bool flag = false;
  r->StartRoutine(r->Until(&flag));
  Frames(5);
  EXPECT_TRUE(r->log.empty());
  flag = true;
  Frames(1);
  EXPECT_EQ(r->log, (std::vector<std::string>{"flag seen"}));
}

TEST_F(RoutineTest, RoutinesDieWithTheirComponentAndStopOnDeactivation) {
  Runner* r = MakeRunner();
  int n = 0;
  RoutineHandle h = r->StartRoutine(r->Frames(&n));
  r->gameObject()->SetActive(false);
  EXPECT_FALSE(h.IsRunning());
  Frames(3);
  EXPECT_EQ(n, 1);
  // An inactive object cannot start one.
  EXPECT_FALSE(r->StartRoutine(r->Frames(&n)).IsRunning());
  r->gameObject()->SetActive(true);
  RoutineHandle h2 = r->StartRoutine(r->Holder());
  EXPECT_EQ(r->alive, 1);
  Destroy(r->gameObject());
  EXPECT_TRUE(h2.IsRunning());  // destruction waits for the end of the frame
  // The component is gone after this frame, so the checks use the handle and the engine's count
  // instead of r.
  Frames(1);
  EXPECT_FALSE(h2.IsRunning());
  EXPECT_EQ(engine->routines().RunningCount(), 0u);
}

TEST_F(RoutineTest, AnExceptionEndsOnlyThatRoutine) {
  Runner* r = MakeRunner();
  int n = 0;
  RoutineHandle bad = r->StartRoutine(r->Thrower());
  r->StartRoutine(r->Frames(&n));
  Frames(3);
  EXPECT_FALSE(bad.IsRunning());
  EXPECT_EQ(n, 4);
}

}  // namespace
