#pragma once
// Short-lived, single-use tickets that let a client whose WebSocket cannot carry headers (a
// browser page) present its device on the upgrade. The device asks for one over the web API with
// its credential, then offers it as a WebSocket subprotocol: the ticket stands for the device for
// a few seconds and for one upgrade, so the long-lived credential never travels in a URL or a
// subprotocol, and a ticket seen later (in a proxy's log) opens nothing.
//
// A ticket is "<id>.<secret>": the id (16 random bytes, hex) finds it, the secret (32 random
// bytes, hex) proves it, compared by digest in constant time. Only the secret's digest and the
// device's digest are kept; neither the ticket nor the credential is ever logged.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace korvish::auth {

struct IssuedTicket {
    std::string text;     // handed to the device once, never kept
    int seconds = 0;      // how long it is good for
};

// The parts of a well-formed ticket.
struct TicketParts {
    std::string id;
    std::string secret;
};
std::optional<TicketParts> ParseTicket(std::string_view text);

class UpgradeTickets {
public:
    virtual ~UpgradeTickets() = default;
    // A new ticket for the device of digest `deviceHash`; nullopt when the device holds too many
    // unused ones already (it asks faster than it could use them).
    virtual std::optional<IssuedTicket> Issue(const std::string& deviceHash) = 0;
    // The device digest a ticket stands for, once: a ticket presented is used up whether or not
    // it is right. Nothing for a malformed, unknown, used or expired ticket.
    virtual std::optional<std::string> Redeem(std::string_view text) = 0;
};

// Tickets kept in this process: for a server alone, or the tests. `nowMs` is the clock (the
// tests turn it by hand).
class LocalTickets : public UpgradeTickets {
public:
    struct Limits {
        int lifetimeMs = 20000;
        size_t perDevice = 8;      // unused tickets one device may hold at once
        size_t total = 100000;     // unused tickets in all
    };
    explicit LocalTickets(std::function<int64_t()> nowMs, Limits limits);
    explicit LocalTickets(std::function<int64_t()> nowMs) : LocalTickets(std::move(nowMs), Limits{}) {}

    std::optional<IssuedTicket> Issue(const std::string& deviceHash) override;
    std::optional<std::string> Redeem(std::string_view text) override;

private:
    struct Held {
        std::string secretHash;
        std::string deviceHash;
        int64_t expiresMs = 0;
    };
    void DropExpired(int64_t now);
    void Forget(std::unordered_map<std::string, Held>::iterator it);

    std::function<int64_t()> nowMs;
    Limits limits;
    std::mutex mutex;
    std::unordered_map<std::string, Held> byId;
    std::unordered_map<std::string, size_t> perDevice;
    std::deque<std::pair<int64_t, std::string>> byExpiry;  // issue order is expiry order
};

}  // namespace korvish::auth
