/*
 * Keeps the operators' sessions and the counts of wrong passwords in memory, under one mutex.
 * Failures for real accounts and for unknown names lie in separate tables, so made-up names can
 * push out only one another. A successful login clears the operator's count.
 */
#include "server/console/Sessions.h"

#include "server/console/Password.h"

#include <algorithm>

namespace korvish::console {

int64_t SessionTable::LockedFor(const std::string& name, int64_t now) {
    std::lock_guard lock(mutex);
    int64_t until = 0;
    for (auto* table : {&operators, &strangers})
        if (auto it = table->find(name); it != table->end()) until = std::max(until, it->second.lockedUntil);
    // A lock until 1000 asked about at 940 gives 60, and at 1000 gives 0.
    return until > now ? until - now : 0;
}

bool SessionTable::Failed(const std::string& name, bool known, int64_t now) {
    std::lock_guard lock(mutex);
    Failures* f = nullptr;
    if (known) {
        f = &operators[name];
    } else {
        auto it = strangers.find(name);
        if (it == strangers.end()) {
            if (strangers.size() >= kMaxStrangers) {
                strangers.erase(strangerOrder.front());
                strangerOrder.pop_front();
            }
            it = strangers.emplace(name, Failures{}).first;
        } else {
            // Taken out and put back at the end, so that the front is the name whose last failure
            // is oldest.
            strangerOrder.erase(it->second.order);
        }
        it->second.order = strangerOrder.insert(strangerOrder.end(), name);
        f = &it->second;
    }
    // Without this reset, the first mistake after a lock ran out would lock the name again.
    if (f->lockedUntil && f->lockedUntil <= now) {
        f->count = 0;
        f->lockedUntil = 0;
    }
    if (++f->count < settings.maxFailures) return false;
    f->lockedUntil = now + settings.lockSeconds;
    return true;
}

std::string SessionTable::Open(const std::string& name, int64_t now, OperatorSession& out) {
    std::string token = RandomHex(32);
    out = {name, RandomHex(32), now + settings.sessionSeconds};
    std::lock_guard lock(mutex);
    operators.erase(name);
    Sweep(now);
    sessions[token] = out;
    return token;
}

std::optional<OperatorSession> SessionTable::Find(const std::string& token, int64_t now) {
    std::lock_guard lock(mutex);
    auto it = sessions.find(token);
    if (it == sessions.end()) return std::nullopt;
    // Expiry is fixed at login and not extended by use; the session is already dead in the second
    // it names.
    if (it->second.expires <= now) {
        sessions.erase(it);
        return std::nullopt;
    }
    return it->second;
}

void SessionTable::Close(const std::string& token) {
    std::lock_guard lock(mutex);
    sessions.erase(token);
}

// Takes no lock itself: the caller must hold the mutex, as Open does.
void SessionTable::Sweep(int64_t now) {
    for (auto it = sessions.begin(); it != sessions.end();)
        it = it->second.expires <= now ? sessions.erase(it) : std::next(it);
}

}  // namespace korvish::console
