/*
 * Keeps the books on open connections: counts in total, per address and per device, plus one list
 * of idle entries and one of every entry not yet removed. An entry is admitted, moves between idle
 * and busy, may claim an address and then a WebSocket place, and is finally removed. One mutex
 * guards all of this. Methods that close connections gather strong references under the lock and
 * make the close calls after releasing it, because a connection's destructor calls back into
 * Remove, which takes the same non-recursive mutex.
 */
#include "server/net/Connections.h"

#include <utility>

namespace korvish::net {

ConnectionTable::Entry* ConnectionTable::OldestIdle(const std::string* address) const {
    // The list is in idle order, so the first match is the oldest. With an address given, entries
    // counted only in the total are skipped: dropping one would not lower that address's count.
    for (Entry* e : idle)
        if (!address || (e->perAddress && e->address == *address)) return e;
    return nullptr;
}

// Gives back everything the entry holds, at once, without waiting for the connection to go. Each
// flag is cleared with its count, so a later Remove of a dropped entry subtracts nothing twice.
// The entry stays in `live` until Remove.
void ConnectionTable::Drop(Entry& e, std::vector<std::shared_ptr<Connection>>& closing) {
    if (e.idle) idle.erase(e.idleAt);
    e.idle = false;
    if (e.counted) {
        --total;
        // Erasing a count that reaches zero keeps the map from growing with every address ever
        // seen.
        if (e.perAddress)
            if (auto it = perAddress.find(e.address); it != perAddress.end() && --it->second == 0) perAddress.erase(it);
    }
    e.counted = false;
    if (e.socket) {
        --sockets;
        if (e.perAddress)
            if (auto it = socketsPerAddress.find(e.address); it != socketsPerAddress.end() && --it->second == 0)
                socketsPerAddress.erase(it);
        if (e.device)
            if (auto it = socketsPerDevice.find(e.device); it != socketsPerDevice.end() && --it->second == 0)
                socketsPerDevice.erase(it);
    }
    e.socket = false;
    if (auto s = e.session.lock()) closing.push_back(std::move(s));
}

std::shared_ptr<ConnectionTable::Entry> ConnectionTable::Admit(const std::string& address, bool countAddress) {
    std::vector<std::shared_ptr<Connection>> closing;
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard lock(mutex);
        auto it = perAddress.find(address);
        // With a cap of 1024, the 1025th connection drops an idle one (1023 left) and is then
        // counted itself, back to 1024. That drop also lowers the total, so at most one connection
        // is closed per admission.
        if (countAddress && it != perAddress.end() && it->second >= maxPerAddress) {
            if (Entry* old = OldestIdle(&address)) Drop(*old, closing);
            else return nullptr;
        }
        if (total >= maxTotal) {
            if (Entry* old = OldestIdle(nullptr)) Drop(*old, closing);
            else return nullptr;
        }
        entry = std::make_shared<Entry>();
        entry->address = address;
        entry->counted = true;
        entry->perAddress = countAddress;
        entry->idle = true;  // nothing read yet; in accept order
        // The lists hold raw pointers, so the entry must stay alive until Remove has unlinked it.
        entry->idleAt = idle.insert(idle.end(), entry.get());
        entry->liveAt = live.insert(live.end(), entry.get());
        ++total;
        if (countAddress) ++perAddress[address];
    }
    for (auto& s : closing) s->CloseSoon();
    return entry;
}

bool ConnectionTable::Claim(Entry& e, const std::string& client) {
    std::vector<std::shared_ptr<Connection>> closing;
    {
        std::lock_guard lock(mutex);
        // An entry already dropped has no count to move, and one already tied to an address keeps
        // it.
        if (!e.counted || e.perAddress) return true;
        auto it = perAddress.find(client);
        if (it != perAddress.end() && it->second >= maxPerAddress) {
            Entry* old = OldestIdle(&client);
            if (!old) return false;
            Drop(*old, closing);
        }
        e.address = client;
        e.perAddress = true;
        // The total stays as it is, since Admit already counted this connection there.
        ++perAddress[client];
    }
    for (auto& s : closing) s->CloseSoon();
    return true;
}

void ConnectionTable::Attach(Entry& e, const std::shared_ptr<Connection>& session) {
    std::lock_guard lock(mutex);
    e.session = session;
}

// Must follow any Claim: the address count taken here is given back by Drop according to
// `perAddress`, which must not change in between.
const char* ConnectionTable::ClaimSocket(Entry& e, uint64_t device) {
    std::lock_guard lock(mutex);
    if (!e.counted) return "the connection was closed";
    if (e.socket) return nullptr;
    if (sockets >= SocketShare(maxTotal)) return "the server is full";
    auto byAddress = socketsPerAddress.find(e.address);
    // With a per-address cap of 1024, SocketShare gives 896, so the 897th WebSocket is refused
    // even when idle connections could be closed.
    if (e.perAddress && byAddress != socketsPerAddress.end() && byAddress->second >= SocketShare(maxPerAddress))
        return "too many connections from this address";
    auto byDevice = socketsPerDevice.find(device);
    if (device && maxSocketsPerDevice && byDevice != socketsPerDevice.end() && byDevice->second >= maxSocketsPerDevice)
        return "too many connections from this device";
    e.socket = true;
    e.device = device;
    ++sockets;
    if (e.perAddress) ++socketsPerAddress[e.address];
    if (device) ++socketsPerDevice[device];
    return nullptr;
}

void ConnectionTable::Upgraded(Entry& e, const std::shared_ptr<Connection>& session) {
    std::lock_guard lock(mutex);
    if (e.idle) idle.erase(e.idleAt);
    e.idle = false;  // a WebSocket is never closed to make room
    e.session = session;
}

void ConnectionTable::Idle(Entry& e) {
    std::lock_guard lock(mutex);
    // A dropped entry must not rejoin the list, or it could be picked again to make room without
    // freeing a place.
    if (e.idle || !e.counted) return;
    e.idle = true;
    e.idleAt = idle.insert(idle.end(), &e);
}

void ConnectionTable::Busy(Entry& e) {
    std::lock_guard lock(mutex);
    if (!e.idle) return;
    idle.erase(e.idleAt);
    e.idle = false;
}

void ConnectionTable::Remove(Entry& e) {
    std::vector<std::shared_ptr<Connection>> closing;
    {
        std::lock_guard lock(mutex);
        // Emptied first so that Drop finds no session to collect: the connection is already on its
        // way out.
        e.session.reset();
        Drop(e, closing);
        live.erase(e.liveAt);
    }
}

bool ConnectionTable::CloseOldestIdle() {
    std::vector<std::shared_ptr<Connection>> closing;
    {
        std::lock_guard lock(mutex);
        Entry* old = OldestIdle(nullptr);
        if (!old) return false;
        Drop(*old, closing);
    }
    for (auto& s : closing) s->CloseSoon();
    return true;
}

void ConnectionTable::CloseAll() {
    std::vector<std::shared_ptr<Connection>> open;
    {
        std::lock_guard lock(mutex);
        // Dropped entries are still listed here, so connections already asked to close are
        // included.
        for (Entry* e : live)
            if (auto s = e->session.lock()) open.push_back(std::move(s));
    }
    for (auto& s : open) s->CloseNow();
}

void ConnectionTable::CloseAllSoon(const std::shared_ptr<const std::string>& last) {
    std::vector<std::shared_ptr<Connection>> open;
    {
        std::lock_guard lock(mutex);
        for (Entry* e : live)
            if (auto s = e->session.lock()) open.push_back(std::move(s));
    }
    for (auto& s : open) s->CloseWith(last);
}

size_t ConnectionTable::Open() const {
    std::lock_guard lock(mutex);
    return live.size();
}

size_t ConnectionTable::Total() const {
    std::lock_guard lock(mutex);
    return total;
}

}  // namespace korvish::net
