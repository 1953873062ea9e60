/*
 * Carries bytes between each accepted client and a connection of its own to the target, on one
 * worker thread. Each round drops closed pairs, polls, accepts at most one new client, then reads
 * chunks into a queue per direction and sends those that are due. The public calls set atomics or
 * take the mutex, so a change of mode is picked up when the next round starts. Only the worker
 * adds or removes pairs, which lets it match poll results to pairs by position after releasing the
 * lock.
 */
#include "tests/support/FaultProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace korvish::test {

namespace {

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int ConnectTo(const std::string& host, uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Sends what is due; false when the socket failed.
bool SendDue(int fd, std::vector<std::string>& due) {
    for (auto& bytes : due) {
        size_t off = 0;
        while (off < bytes.size()) {
            // A send may take only part of a chunk, so off moves on by what was taken.
            // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that
            // would by default end the test process.
            ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return false;
            off += static_cast<size_t>(n);
        }
    }
    due.clear();
    return true;
}

}  // namespace

FaultProxy::FaultProxy(std::string targetHost, uint16_t targetPort) : host(std::move(targetHost)), targetPort(targetPort) {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 64) != 0)
        throw std::runtime_error("fault proxy: cannot listen");
    // The bind asked for port 0, so the kernel chose a free one; this reads back which.
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    listenPort = ntohs(a.sin_port);
    thread = std::thread([this] { Run(); });
}

FaultProxy::~FaultProxy() {
    // The worker is joined before anything is closed, so the pairs can be walked here without the
    // lock.
    stopping = true;
    if (thread.joinable()) thread.join();
    for (auto& p : pairs) ClosePair(p);
    ::close(listener);
}

void FaultProxy::Set(Mode m, int delayMs) {
    // The delay goes first: once the worker sees the new mode, it also sees the delay that belongs
    // to it.
    delay = delayMs;
    mode = m;
}

void FaultProxy::Strand() {
    std::lock_guard lock(mutex);
    for (auto& p : pairs) p.stranded = true;
}

size_t FaultProxy::Connections() const {
    std::lock_guard lock(mutex);
    return pairs.size();
}

void FaultProxy::ClosePair(Pair& p) {
    if (p.client >= 0) ::close(p.client);
    if (p.server >= 0) ::close(p.server);
    // A client of -1 marks the pair for removal by Run and makes a second call do nothing.
    p.client = p.server = -1;
}

void FaultProxy::Run() {
    while (!stopping) {
        // Read once, so that one round acts on one mode throughout.
        Mode now = mode;
        std::vector<pollfd> fds{{listener, POLLIN, 0}};
        {
            std::lock_guard lock(mutex);
            if (now == Mode::Reset)
                for (auto& p : pairs) ClosePair(p);
            std::erase_if(pairs, [](const Pair& p) { return p.client < 0; });
            for (const auto& p : pairs) {
                // A black hole reads nothing: what is sent waits in the kernel's buffers.
                short events = now == Mode::BlackHole ? 0 : POLLIN;
                fds.push_back({p.client, events, 0});
                fds.push_back({p.server, events, 0});
            }
        }
        ::poll(fds.data(), fds.size(), 5);
        if (fds[0].revents & POLLIN) {
            int c = ::accept(listener, nullptr, nullptr);
            if (c >= 0) {
                int s = now == Mode::Reset ? -1 : ConnectTo(host, targetPort);
                if (s < 0) {
                    ::close(c);
                } else {
                    int one = 1;
                    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    std::lock_guard lock(mutex);
                    pairs.push_back({c, s, {}, {}});
                }
            }
        }
        std::lock_guard lock(mutex);
        const int64_t t = NowMs();
        // fds[1 + 2k] and fds[2 + 2k] are pair k's client and server (pairs accepted just now
        // come after them and are read next time).
        for (size_t k = 0; 2 + 2 * k < fds.size(); ++k) {
            // With two pairs polled, fds holds 5 entries: k = 0 and k = 1 pass the loop's check,
            // while k = 2 gives 6 and stops.
            Pair& p = pairs[k];
            for (int side = 0; side < 2 && p.client >= 0; ++side) {
                const pollfd& f = fds[1 + 2 * k + side];
                if (!(f.revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buf[16384];
                ssize_t n = ::recv(f.fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    ClosePair(p);
                    break;
                }
                if (p.stranded) continue;  // read and dropped
                auto& queue = side == 0 ? p.toServer : p.toClient;
                // At t = 1000 with a delay of 200 a chunk is due at 1200; in Pass mode it is due
                // at 1000 and can go out in this same round.
                queue.push_back({std::string(buf, static_cast<size_t>(n)), t + (now == Mode::Delay ? delay.load() : 0)});
            }
            if (p.client < 0 || p.stranded || now == Mode::BlackHole) continue;
            for (int side = 0; side < 2 && p.client >= 0; ++side) {
                auto& queue = side == 0 ? p.toServer : p.toClient;
                // Collecting stops at the first chunk not yet due, so bytes keep their order even
                // when a later chunk, read in Pass mode, is already due.
                std::vector<std::string> due;
                size_t n = 0;
                while (n < queue.size() && queue[n].dueMs <= t) due.push_back(std::move(queue[n++].bytes));
                queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(n));
                if (!SendDue(side == 0 ? p.server : p.client, due)) ClosePair(p);
            }
        }
    }
}

}  // namespace korvish::test
