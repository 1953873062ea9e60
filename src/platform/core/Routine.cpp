/*
 * Takes a coroutine frame over from its Routine object and runs it under a scheduler until it
 * ends. Start and StartChild adopt the frame and run it at once; an awaitable then records a
 * WaitCondition in the RoutineState, and Tick resumes the routine when Ready finds that condition
 * met. Resume and Stop both lead to Finish, which frees the frame and wakes the routines waiting
 * on it. The scheduler's list holds states strongly, while promises, handles and waiter lists hold
 * weak pointers that must be locked before use.
 */
#include "platform/core/Routine.h"

#include <algorithm>
#include <string>

#include "platform/core/Diag.h"

namespace platform {

namespace {
// The reference outlives the temporary lock because routines_ keeps the state until a Tick drops
// it as finished.
RoutineState& StateOf(Routine::Handle h) {
  // Every handle that reaches an awaitable was adopted by a scheduler before it first ran.
  return *h.promise().state.lock();
}
}  // namespace

Routine& Routine::operator=(Routine&& o) noexcept {
  if (this != &o) {
    if (h_) h_.destroy();
    h_ = o.h_;
    o.h_ = {};
  }
  return *this;
}

Routine::~Routine() {
  if (h_) h_.destroy();
}

// The child has already run to its first wait when StartChild returns. A finished child has no
// wake-up left to give, so returning false lets the parent continue without suspending.
bool Routine::await_suspend(Handle parent) {
  RoutineState& ps = StateOf(parent);
  auto child = ps.scheduler->StartChild(ps, Release());
  if (!child || child->finished) return false;  // the child ended at once: carry on
  ps.child = child;
  ps.wait = {};
  ps.wait.kind = WaitCondition::Kind::Other;
  ps.wait.other = child;
  child->waiters.push_back(parent.promise().state);
  return true;
}

bool RoutineHandle::IsRunning() const {
  auto s = state_.lock();
  // A routine asked to stop counts as not running even while its code still executes, so awaiting
  // its handle does not suspend.
  return s && !s->finished && !s->stopRequested;
}

void RoutineHandle::Stop() {
  if (auto s = state_.lock()) s->scheduler->Stop(s);
}

void RoutineHandle::await_suspend(Routine::Handle waiter) {
  auto target = state_.lock();
  StateOf(waiter).scheduler->AddWaiter(target, waiter);
}

void NextFrame::await_suspend(Routine::Handle h) const {
  WaitCondition w;
  w.kind = WaitCondition::Kind::NextFrame;
  StateOf(h).scheduler->Suspend(h, std::move(w));
}

void WaitForSeconds::await_suspend(Routine::Handle h) const {
  auto& s = StateOf(h);
  WaitCondition w;
  w.kind = WaitCondition::Kind::GameTime;
  // An absolute deadline: at game time 2,000,000 a wait of 0.5 s ends at 2,500,000.
  w.until = s.scheduler->clock().gameTime() + micros;
  s.scheduler->Suspend(h, std::move(w));
}

void WaitForSecondsRealtime::await_suspend(Routine::Handle h) const {
  auto& s = StateOf(h);
  WaitCondition w;
  w.kind = WaitCondition::Kind::RealTime;
  w.until = s.scheduler->clock().realTime() + micros;
  s.scheduler->Suspend(h, std::move(w));
}

void WaitUntil::await_suspend(Routine::Handle h) const {
  WaitCondition w;
  w.kind = WaitCondition::Kind::Predicate;
  w.predicate = predicate;
  StateOf(h).scheduler->Suspend(h, std::move(w));
}

RoutineScheduler::~RoutineScheduler() {
  for (auto& s : routines_) {
    if (!s->finished && s->handle) {
      // Set before the frame goes, so a Stop on this routine from a local's destructor returns
      // early.
      s->finished = true;
      s->handle.destroy();
      s->handle = {};
    }
  }
}

std::shared_ptr<RoutineState> RoutineScheduler::Adopt(Component* owner, Routine::Handle h) {
  auto s = std::make_shared<RoutineState>();
  s->handle = h;
  s->owner = owner;
  s->scheduler = this;
  h.promise().state = s;
  routines_.push_back(s);
  return s;
}

RoutineHandle RoutineScheduler::Start(Component* owner, Routine routine) {
  // After Release the Routine argument no longer destroys the frame when it goes out of scope.
  auto h = routine.Release();
  if (!h) return {};
  auto s = Adopt(owner, h);
  Resume(s);
  return RoutineHandle(s);
}

std::shared_ptr<RoutineState> RoutineScheduler::StartChild(RoutineState& parent, Routine::Handle child) {
  if (!child) return nullptr;
  // Sharing the parent's owner lets StopAllOwnedBy reach the child too.
  auto s = Adopt(parent.owner, child);
  Resume(s);
  return s;
}

void RoutineScheduler::Suspend(Routine::Handle h, WaitCondition wait) {
  auto& s = StateOf(h);
  wait.sinceFrame = clock_->frameCount();
  s.wait = std::move(wait);
}

// Unlike a nested routine, the target is not stored as child, so stopping the waiter leaves it
// running. A null target leaves wait.other empty, which Ready treats as over from the next frame.
void RoutineScheduler::AddWaiter(const std::shared_ptr<RoutineState>& target, Routine::Handle waiter) {
  auto& w = StateOf(waiter);
  w.wait = {};
  w.wait.kind = WaitCondition::Kind::Other;
  w.wait.other = target;
  w.wait.sinceFrame = clock_->frameCount();
  if (target) target->waiters.push_back(waiter.promise().state);
}

void RoutineScheduler::Resume(const std::shared_ptr<RoutineState>& s) {
  if (s->finished || s->running || !s->handle) return;
  s->running = true;
  s->wait = {};
  s->handle.resume();
  s->running = false;
  // stopRequested covers a Stop made while the routine ran: now that it has suspended, its frame
  // can be destroyed.
  if (s->handle.done() || s->stopRequested) {
    if (auto err = s->handle.promise().error) {
      try {
        std::rethrow_exception(err);
      } catch (const std::exception& e) {
        diag::Error(std::string("routine ended by an exception: ") + e.what());
      } catch (...) {
        diag::Error("routine ended by an unknown exception");
      }
    }
    Finish(s);
  }
}

void RoutineScheduler::Finish(const std::shared_ptr<RoutineState>& s) {
  if (s->finished) return;
  // Set first, so that stopping the child below neither re-enters this function nor resumes this
  // routine as the child's waiter.
  s->finished = true;
  if (s->child) {
    auto child = std::move(s->child);
    Stop(child);
  }
  if (s->handle) {
    s->handle.destroy();  // runs the destructors of the routine's locals
    s->handle = {};
  }
  auto waiters = std::move(s->waiters);
  for (auto& weak : waiters) {
    auto w = weak.lock();
    if (!w || w->finished || w->stopRequested) continue;
    // A stale waiter entry must not cut short a different wait that the routine has entered since.
    if (w->wait.kind == WaitCondition::Kind::Other && w->wait.other.lock() == s) {
      if (w->child == s) w->child.reset();
      Resume(w);
    }
  }
}

void RoutineScheduler::Stop(const std::shared_ptr<RoutineState>& s) {
  if (!s || s->finished) return;
  s->stopRequested = true;
  if (s->running) {
    // A routine cannot free its own frame while it runs: it ends when it next suspends.
    if (s->child) Stop(s->child);
    return;
  }
  Finish(s);
}

void RoutineScheduler::StopAllOwnedBy(const Component* owner) {
  // Copy: stopping may resume waiters, which may start routines.
  auto all = routines_;
  // Stopping a parent also finishes its child, which may come later in this copy; the finished
  // test skips it.
  for (auto& s : all)
    if (s->owner == owner && !s->finished) Stop(s);
}

bool RoutineScheduler::Ready(const RoutineState& s) const {
  if (s.finished || s.running || s.stopRequested) return false;
  const auto& w = s.wait;
  // A wait made in frame 10 is first examined in frame 11, even for a delay of zero seconds.
  if (w.sinceFrame >= clock_->frameCount()) return false;
  switch (w.kind) {
    case WaitCondition::Kind::None: return false;
    case WaitCondition::Kind::NextFrame: return true;
    case WaitCondition::Kind::GameTime: return clock_->gameTime() >= w.until;
    case WaitCondition::Kind::RealTime: return clock_->realTime() >= w.until;
    case WaitCondition::Kind::Predicate: return w.predicate && w.predicate();
    case WaitCondition::Kind::Other: {
      auto o = w.other.lock();
      return !o || o->finished;
    }
  }
  return false;
}

void RoutineScheduler::Tick() {
  // Routines started during this pass land past n and are first checked in the next Tick.
  size_t n = routines_.size();
  for (size_t i = 0; i < n && i < routines_.size(); ++i) {
    // Copy the pointer: a resumed routine may start others and make the vector reallocate.
    auto s = routines_[i];
    bool ready = false;
    try {
      ready = Ready(*s);
    } catch (const std::exception& e) {
      diag::Error(std::string("routine wait condition threw: ") + e.what());
      Stop(s);
      continue;
    }
    if (ready) Resume(s);
  }
  // Erasing after the loop keeps the indices valid while routines finish.
  std::erase_if(routines_, [](const std::shared_ptr<RoutineState>& s) { return s->finished; });
}

size_t RoutineScheduler::RunningCount() const {
  return size_t(std::count_if(routines_.begin(), routines_.end(),
                              [](const std::shared_ptr<RoutineState>& s) { return !s->finished; }));
}

}  // namespace platform
