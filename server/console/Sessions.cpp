/*
 * Keeps console logins and wrong-password counts in two maps under one mutex, with the caller
 * passing the time in. A login asks LockedFor first, then reports Failed or calls Open. Later
 * requests go through Find, which drops an expired session as it meets it.
 */
#include "server/console/Sessions.h"

#include "server/console/Password.h"

namespace korvish::console {

int64_t SessionTable::LockedFor(const std::string& name, int64_t now) {
    std::lock_guard lock(mutex);
    auto it = failures.find(name);
    if (it == failures.end() || it->second.lockedUntil <= now) return 0;
    return it->second.lockedUntil - now;
}

bool SessionTable::Failed(const std::string& name, int64_t now) {
    std::lock_guard lock(mutex);
    if (failures.size() > 10000) failures.clear();  // bounded: a flood of names forgets old counts
    Failures& f = failures[name];
    // A lock that has run out restarts the count; otherwise the next wrong password would lock the
    // name again at once.
    if (f.lockedUntil && f.lockedUntil <= now) f = {};
    if (++f.count < settings.maxFailures) return false;
    // A failure reported during a lock also lands here and extends it.
    f.lockedUntil = now + settings.lockSeconds;
    return true;
}

std::string SessionTable::Open(const std::string& name, int64_t now, OperatorSession& out) {
    std::string token = RandomHex(32);
    out = {name, RandomHex(32), now + settings.sessionSeconds};
    std::lock_guard lock(mutex);
    failures.erase(name);
    Sweep(now);
    sessions[token] = out;
    return token;
}

std::optional<OperatorSession> SessionTable::Find(const std::string& token, int64_t now) {
    std::lock_guard lock(mutex);
    auto it = sessions.find(token);
    if (it == sessions.end()) return std::nullopt;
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

// The caller must hold the mutex, which is not recursive.
void SessionTable::Sweep(int64_t now) {
    for (auto it = sessions.begin(); it != sessions.end();)
        it = it->second.expires <= now ? sessions.erase(it) : std::next(it);
}

}  // namespace korvish::console
