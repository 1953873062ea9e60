#include "platform/core/IoPollers.h"

#include <algorithm>
#include <thread>

#include "platform/core/Clock.h"

namespace platform {

IoPollers& IoPollers::Get() {
  static IoPollers pollers;
  return pollers;
}

int IoPollers::Register(Poller poller) {
  entries_.push_back({nextId_, std::move(poller)});
  return nextId_++;
}

void IoPollers::Unregister(int id) {
  std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
}

void IoPollers::PollAll() {
  // A poll may register or unregister pollers (a reply starting the next request), so walk a copy
  // of the ids and look each one up again.
  std::vector<int> ids;
  ids.reserve(entries_.size());
  for (auto& e : entries_) ids.push_back(e.id);
  for (int id : ids) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
    if (it == entries_.end() || !it->poller.poll) continue;
    auto poll = it->poller.poll;  // the entry may go away during the call
    poll();
  }
}

bool IoPollers::HasPendingIO() const {
  for (auto& e : entries_)
    if (e.poller.hasPending && e.poller.hasPending()) return true;
  return false;
}

void IoPollers::PollWithBudget(long budgetMicros) {
  PollAll();
  if (!HasPendingIO()) return;
  Micros end = MonotonicMicros() + budgetMicros;
  while (MonotonicMicros() < end) {
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    PollAll();
    if (!HasPendingIO()) return;
  }
}

}  // namespace platform
