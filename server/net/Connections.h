#pragma once
// The live connections, counted in total and per client address, with those waiting for their next
// request kept oldest first. When a cap is reached the oldest idle connection makes room; when
// none is idle the new connection is refused. A WebSocket keeps the place of the connection it
// was upgraded from and is never idle; WebSockets may hold only part of each cap (the rest stays
// for requests: health checks, new players signing up) and only so many per device.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace korvish::net {

// What the table can close: an HTTP connection, or the WebSocket it became.
class Connection {
public:
    virtual ~Connection() = default;
    // From any thread: the connection closes on its own thread.
    virtual void CloseSoon() = 0;
    // Only once no event loop runs any more (at shutdown): closes on the calling thread.
    virtual void CloseNow() = 0;
    // From any thread: like CloseSoon, but a WebSocket is sent `last` first (when not null).
    virtual void CloseWith(std::shared_ptr<const std::string> last) {
        (void)last;
        CloseSoon();
    }
};

class ConnectionTable {
public:
    struct Entry {
        std::weak_ptr<Connection> session;
        std::string address;
        bool idle = false;
        bool counted = false;  // false once a cap made room by closing it
        bool perAddress = false;  // counted toward `address` as well as the total
        bool socket = false;      // a WebSocket, counted among the WebSockets as well
        uint64_t device = 0;      // the WebSocket's device (a digest of its credential), 0 for none
        std::list<Entry*>::iterator idleAt;
        std::list<Entry*>::iterator liveAt;
    };

    ConnectionTable(size_t maxTotal, size_t maxPerAddress, size_t maxSocketsPerDevice = 0)
        : maxTotal(maxTotal), maxPerAddress(maxPerAddress), maxSocketsPerDevice(maxSocketsPerDevice) {}

    // How many of a cap's places WebSockets may hold: an eighth (at least one) stays for requests.
    static size_t SocketShare(size_t cap) { return cap > 1 ? cap - std::max<size_t>(1, cap / 8) : cap; }

    // Counts a new connection from `address`, closing the oldest idle one that is in the way.
    // Returns nullptr (nothing counted) when the connection must be refused. `perAddress` false
    // (a trusted proxy's connection, shared by many clients) counts it toward the total only.
    std::shared_ptr<Entry> Admit(const std::string& address, bool perAddress = true);
    // Counts a connection admitted without an address toward `client` from now on (an upgrade
    // through a trusted proxy: the WebSocket is that one client's), making room as Admit does.
    // False, and the entry left as it was, when `client` is at its cap with nothing idle.
    bool Claim(Entry& entry, const std::string& client);
    void Attach(Entry& entry, const std::shared_ptr<Connection>& session);
    // Counts the connection as a WebSocket of `device` (0: none) from now on. Returns why it may
    // not become one (the entry left as it was), or nullptr.
    const char* ClaimSocket(Entry& entry, uint64_t device);
    // The connection became a WebSocket, `session` from now on.
    void Upgraded(Entry& entry, const std::shared_ptr<Connection>& session);
    void Idle(Entry& entry);
    void Busy(Entry& entry);
    // From the connection's destructor.
    void Remove(Entry& entry);
    // Closes the oldest idle connection of all; false when there is none.
    bool CloseOldestIdle();
    // Closes every connection still open, on the calling thread (see Connection::CloseNow).
    void CloseAll();
    // Asks every open connection to close on its own thread, WebSockets after `last`.
    void CloseAllSoon(const std::shared_ptr<const std::string>& last);
    // Connections not yet gone (closing ones included).
    size_t Open() const;
    size_t Total() const;

private:
    Entry* OldestIdle(const std::string* address) const;
    void Drop(Entry& entry, std::vector<std::shared_ptr<Connection>>& closing);  // under the lock

    mutable std::mutex mutex;
    size_t maxTotal;
    size_t maxPerAddress;
    size_t maxSocketsPerDevice;  // 0: no limit
    size_t total = 0;
    std::unordered_map<std::string, size_t> perAddress;
    size_t sockets = 0;
    std::unordered_map<std::string, size_t> socketsPerAddress;
    std::unordered_map<uint64_t, size_t> socketsPerDevice;
    std::list<Entry*> idle;  // oldest first
    std::list<Entry*> live;  // every entry not yet removed, counted or not
};

}  // namespace korvish::net
