#pragma once
// Logged-in operators and failed logins, in memory: a session is a random token in an HttpOnly
// cookie with its own CSRF token, ending a fixed time after the login; a name with `maxFailures`
// wrong passwords in a row is locked out for `lockSeconds`. The failures of operators' names are
// kept apart from those of names no operator has: however many strangers' names are tried, no
// operator's count or lock-out is forgotten.
#include <cstdint>
#include <list>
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
    // Counts a wrong password for `name`, an operator's name when `known`; true when it locked
    // the name.
    bool Failed(const std::string& name, bool known, int64_t now);
    // A new session for `name` (its failures forgotten); returns its token.
    std::string Open(const std::string& name, int64_t now, OperatorSession& out);
    std::optional<OperatorSession> Find(const std::string& token, int64_t now);
    void Close(const std::string& token);
    const SessionSettings& Settings() const { return settings; }

private:
    struct Failures {
        int count = 0;
        int64_t lockedUntil = 0;
        std::list<std::string>::iterator order;  // strangers only
    };
    void Sweep(int64_t now);

    SessionSettings settings;
    std::mutex mutex;
    std::unordered_map<std::string, OperatorSession> sessions;
    // Operators' names: as many as there are operators. Strangers' names: at most
    // kMaxStrangers, the one failed longest ago making room.
    static constexpr size_t kMaxStrangers = 10000;
    std::unordered_map<std::string, Failures> operators;
    std::unordered_map<std::string, Failures> strangers;
    std::list<std::string> strangerOrder;  // oldest first
};

}  // namespace korvish::console
