#pragma once
// Waiting routines: C++20 coroutines resumed by the engine once per frame, after Update.
//
//   Routine BlinkRoutine(Image* img) { for (;;) { img->color.a = 1 - img->color.a; co_await WaitForSeconds(0.5); } }
//   RoutineHandle h = StartRoutine(BlinkRoutine(img));   // on a Component
//   h.Stop();                                             // destroys the frame: its locals are freed
//
// A routine runs synchronously up to its first co_await. Every wait lasts at least until the
// next frame. `co_await OtherRoutine(...)` runs the other routine as a child and continues when it
// ends (the child dies with its parent); `co_await handle` waits for an independently started
// routine. Routines die with the component that started them and stop when its object is
// deactivated. Write them as member or free functions taking their arguments by value: a
// capturing lambda called on a temporary leaves the frame pointing at a dead closure.
#if __has_include(<coroutine>)
#include <coroutine>
#else
// The browser build's standard library (clang 14's) has the coroutine types only under
// std::experimental; the compiler looks them up there, so they are brought into std by name.
#include <experimental/coroutine>
namespace std {
using std::experimental::coroutine_handle;
using std::experimental::noop_coroutine;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace std
#endif
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/Clock.h"

namespace platform {

class Component;
class RoutineScheduler;
struct RoutineState;

class Routine {
 public:
  struct promise_type {
    std::weak_ptr<RoutineState> state;
    std::exception_ptr error;
    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  Routine(Routine&& o) noexcept : h_(o.h_) { o.h_ = {}; }
  Routine& operator=(Routine&& o) noexcept;
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine();

  // Awaiting a routine object runs it as a child of the awaiting routine.
  bool await_ready() const noexcept { return !h_; }
  bool await_suspend(Handle parent);
  void await_resume() const noexcept {}

  Handle Release() { auto h = h_; h_ = {}; return h; }

 private:
  explicit Routine(Handle h) : h_(h) {}
  Handle h_;
};

// What a suspended routine waits for.
struct WaitCondition {
  enum class Kind { None, NextFrame, GameTime, RealTime, Predicate, Other };
  Kind kind = Kind::None;
  Micros until = 0;
  std::function<bool()> predicate;
  std::weak_ptr<RoutineState> other;
  int64_t sinceFrame = 0;
};

struct RoutineState {
  Routine::Handle handle;
  Component* owner = nullptr;
  RoutineScheduler* scheduler = nullptr;
  WaitCondition wait;
  std::shared_ptr<RoutineState> child;                 // nested `co_await Routine`
  std::vector<std::weak_ptr<RoutineState>> waiters;     // routines awaiting this one
  bool finished = false;
  bool running = false;
  bool stopRequested = false;
};

// Keeps a started routine; copying shares it. An empty or finished handle is not running.
class RoutineHandle {
 public:
  RoutineHandle() = default;
  explicit RoutineHandle(std::weak_ptr<RoutineState> s) : state_(std::move(s)) {}
  bool IsRunning() const;
  void Stop();
  explicit operator bool() const { return IsRunning(); }

  bool await_ready() const noexcept { return !IsRunning(); }
  void await_suspend(Routine::Handle waiter);
  void await_resume() const noexcept {}

 private:
  std::weak_ptr<RoutineState> state_;
};

struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};

// Waits in game time (scaled by Clock::timeScale).
struct WaitForSeconds {
  explicit WaitForSeconds(double s) : micros(SecondsToMicros(s)) {}
  Micros micros;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};

// Waits in real time: runs on while game time is paused.
struct WaitForSecondsRealtime {
  explicit WaitForSecondsRealtime(double s) : micros(SecondsToMicros(s)) {}
  Micros micros;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};

// Checked once per frame, from the next frame on.
struct WaitUntil {
  explicit WaitUntil(std::function<bool()> p) : predicate(std::move(p)) {}
  std::function<bool()> predicate;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};

class RoutineScheduler {
 public:
  explicit RoutineScheduler(const Clock* clock) : clock_(clock) {}
  ~RoutineScheduler();

  RoutineHandle Start(Component* owner, Routine routine);
  // Resumes every routine whose wait is over; called once per frame.
  void Tick();
  void StopAllOwnedBy(const Component* owner);
  void Stop(const std::shared_ptr<RoutineState>& s);
  size_t RunningCount() const;

  // Used by the awaitables.
  void Suspend(Routine::Handle h, WaitCondition wait);
  std::shared_ptr<RoutineState> StartChild(RoutineState& parent, Routine::Handle child);
  void AddWaiter(const std::shared_ptr<RoutineState>& target, Routine::Handle waiter);
  const Clock& clock() const { return *clock_; }
  void SetClock(const Clock* c) { clock_ = c; }

 private:
  std::shared_ptr<RoutineState> Adopt(Component* owner, Routine::Handle h);
  void Resume(const std::shared_ptr<RoutineState>& s);
  void Finish(const std::shared_ptr<RoutineState>& s);
  bool Ready(const RoutineState& s) const;

  const Clock* clock_;
  std::vector<std::shared_ptr<RoutineState>> routines_;
};

}  // namespace platform
