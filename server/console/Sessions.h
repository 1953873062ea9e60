#pragma once
// Logged-in operators and failed logins, in memory: a session is a random token in an HttpOnly
// cookie with its own CSRF token, ending a fixed time after the login; an operator name with
// `maxFailures` wrong passwords in a row is locked out for `lockSeconds`.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace korvish::console {

struct SessionSettings {
    int64_t sessionSeconds = 1800;
    int maxFailures = 5;
    int64_t lockSeconds = 900;
};

struct OperatorSession {
    std::string operatorName;
    std::string csrf;
    int64_t expires = 0;  // unix seconds
};

class SessionTable {
public:
    explicit SessionTable(SessionSettings settings) : settings(settings) {}

    // Seconds `name` stays locked out at `now`; 0 when it may try.
    int64_t LockedFor(const std::string& name, int64_t now);
    // Counts a wrong password; true when it locked the name.
    bool Failed(const std::string& name, int64_t now);
    // A new session for `name` (its failures forgotten); returns its token.
    std::string Open(const std::string& name, int64_t now, OperatorSession& out);
    std::optional<OperatorSession> Find(const std::string& token, int64_t now);
    void Close(const std::string& token);
    const SessionSettings& Settings() const { return settings; }

private:
    struct Failures {
        int count = 0;
        int64_t lockedUntil = 0;
    };
    void Sweep(int64_t now);

    SessionSettings settings;
    std::mutex mutex;
    std::unordered_map<std::string, OperatorSession> sessions;
    std::unordered_map<std::string, Failures> failures;
};

}  // namespace korvish::console
