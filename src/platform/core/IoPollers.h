#pragma once
// Network clients (HTTP, WebSocket) register here so the engine polls them once per frame on
// the main thread; every callback of theirs then arrives between frames.
#include <functional>
#include <vector>

namespace platform {

class IoPollers {
 public:
  struct Poller {
    std::function<void()> poll;          // non-blocking: deliver whatever has arrived
    std::function<bool()> hasPending;    // true while a request or connection is in flight
  };

  // Returns an id for Unregister.
  int Register(Poller poller);
  void Unregister(int id);

  void PollAll();
  bool HasPendingIO() const;
  // Under the virtual clock: poll until nothing is in flight or `budgetMicros` of real time has
  // passed, so a loopback reply lands within a few virtual frames instead of never.
  void PollWithBudget(long budgetMicros);

  static IoPollers& Get();

 private:
  struct Entry { int id; Poller poller; };
  std::vector<Entry> entries_;
  int nextId_ = 1;
};

}  // namespace platform
