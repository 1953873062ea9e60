// finishmatch against a korvish-server on loopback, on matches whose rooms have decided them.
//
// Three steps, each its own run, so that the server and the load can sit on cores of their own:
//   finishmatch_bench --seed DIR [--matches M] [--players P]
//       makes DIR/korvish.db (no server may run on it): P players, M matches between neighbours,
//       each with a decided record in which the first player wins after three moves;
//   finishmatch_bench --port N --data-dir DIR [--connections C] [--seconds S] [--threads T]
//                     [--per-second R] [--server-pid PID]
//       C keep-alive connections report those matches, each a match of its own at a time, until
//       S seconds pass or the matches run out (each as soon as the last is answered, or with R
//       an open load of R reports a second over all of them); prints settlements per second, latency
//       percentiles, refusals by status and (with --server-pid) the server's CPU per settlement;
//   finishmatch_bench --check DIR
//       once the server is stopped: every settled match paid its winner exactly once, the
//       ledger balances, and every match answered as settled is (the server's sweep of decided
//       matches settles some the load did not report, counted apart).
// Each step stops by itself; the server it measures is the caller's, on 127.0.0.1.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/LoadArgs.h"
#include "bench/common/LoadTools.h"
#include "bench/server/LoopbackHttp.h"
#include "server/rooms/RecordJson.h"
#include "server/store/Store.h"
#include "server/util/Sha256.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kCity = "4";
constexpr int64_t kStart = 1700000000;  // seconds; the matches' start, long before the load

std::string Device(int player) {
    char text[40];
    std::snprintf(text, sizeof text, "%016x%016x", 0x5eedu, static_cast<unsigned>(player + 1));
    return text;
}

// What the seed wrote: one line per match, "matchId reporterDevice winnerId".
struct Report {
    int32_t matchId;
    std::string device;
    int32_t winner;
};

std::string ListPath(const std::string& dir) { return (fs::path(dir) / "finishmatch-bench.txt").string(); }
std::string SettledPath(const std::string& dir) { return (fs::path(dir) / "finishmatch-settled.txt").string(); }

int Seed(const std::string& dir, int matches, int players) {
    if (fs::exists(fs::path(dir) / "korvish.db")) {
        std::fprintf(stderr, "%s already holds a database: seed an empty folder\n", dir.c_str());
        return 2;
    }
    fs::create_directories(dir);
    auto store = korvish::store::OpenStore("sqlite:" + (fs::path(dir) / "korvish.db").string(), 1);
    std::vector<int32_t> ids;
    for (int i = 0; i < players; ++i)
        ids.push_back(store->InitUser(korvish::util::Sha256Hex(Device(i)), {}, kStart).userId);
    // A fee of 0: players never run out of coins however many matches they start.
    store->SetCity({kCity, "bench", 0, 20});
    std::ofstream list(ListPath(dir));
    for (int i = 0; i < matches; ++i) {
        int a = i % players, b = (i + 1) % players;
        korvish::store::Match m;
        auto started = store->StartMatch(ids[static_cast<size_t>(a)], ids[static_cast<size_t>(b)], kCity, kStart, m);
        if (!started.ok()) {
            std::fprintf(stderr, "match %d not started: %s\n", i, started.message.c_str());
            return 1;
        }
        korvish::rooms::MatchRecord r;
        r.matchId = m.matchId;
        r.room = "Room" + std::to_string(m.matchId);
        r.city = kCity;
        r.white = m.userId1;
        r.black = m.userId2;
        r.startedAtMs = kStart * 1000;
        for (int k = 0; k < 3; ++k)
            r.moves.push_back({k % 2 ? r.black : r.white, k, k, "00", 90, kStart * 1000 + 1000 * (k + 1)});
        r.outcome = korvish::rooms::MatchOutcome::FiveInARow;
        r.winner = r.white;
        r.endedAtMs = kStart * 1000 + 5000;
        store->SaveMatchRecord(m.matchId, korvish::rooms::RecordToJson(r), "bench", true, kStart);
        // Reported by either player, as a real end of match is.
        list << m.matchId << ' ' << Device(i % 2 ? b : a) << ' ' << r.winner << '\n';
    }
    std::printf("seeded %s: %d players, %d decided matches\n", dir.c_str(), players, matches);
    return 0;
}

std::vector<Report> ReadList(const std::string& dir) {
    std::vector<Report> out;
    std::ifstream in(ListPath(dir));
    Report r;
    while (in >> r.matchId >> r.device >> r.winner) out.push_back(r);
    return out;
}

double Percentile(std::vector<double>& v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}


struct Connection {
    int fd = -1;
    size_t next = 0;  // index into the list of the match it reports now
    std::string in;
    Clock::time_point sent;
    Clock::time_point due;  // paced: when the next report goes out
    bool waiting = false;   // paced: answered, the next report not yet due
    bool asking = false;    // a report is out, its answer not yet in
};

struct Tally {
    std::vector<double> ms;
    std::vector<int32_t> settled;
    std::map<int, int> refused;  // by status (or the envelope's code)
    int failed = 0;
    size_t onTime = 0;  // settlements answered before the deadline
};

int Connect(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// One thread's share of the connections: connection k of `count` reports matches k, k + stride, ...
// With `interval` above zero each connection sends a report at most every `interval` (an open
// load of connections / interval reports a second); otherwise the next as soon as the last is answered.
void Drive(int port, const std::vector<Report>& list, size_t first, size_t count, size_t stride,
           Clock::time_point deadline, Clock::duration interval, Tally& tally) {
    int epoll = ::epoll_create1(0);
    std::vector<Connection> conns(count);
    auto send = [&](Connection& c) {
        const Report& r = list[c.next];
        std::string req = "GET /korvish/web/api/finishmatch?MatchId=" + std::to_string(r.matchId) +
                          "&Winner=" + std::to_string(r.winner) +
                          " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Korvish-Device: " + r.device + "\r\n\r\n";
        c.sent = Clock::now();
        c.asking = true;
        // Small requests: one send puts each in the socket buffer whole.
        if (::send(c.fd, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) {
            ++tally.failed;
            ::close(c.fd);
            c.fd = -1;
        }
    };
    size_t open = 0;
    for (size_t k = 0; k < count; ++k) {
        Connection& c = conns[k];
        c.next = first + k;
        if (c.next >= list.size()) continue;
        c.fd = Connect(port);
        if (c.fd < 0) {
            ++tally.failed;
            continue;
        }
        ::fcntl(c.fd, F_SETFL, O_NONBLOCK);
        epoll_event ev{EPOLLIN, {}};
        ev.data.u64 = k;
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, c.fd, &ev);
        ++open;
    }
    const auto begun = Clock::now();
    for (size_t k = 0; k < count; ++k) {
        Connection& c = conns[k];
        if (c.fd < 0) continue;
        if (interval.count() <= 0) {
            send(c);
            continue;
        }
        // Spread over the first interval so the reports do not arrive in waves.
        c.due = begun + interval * static_cast<long>(k) / static_cast<long>(count);
        c.waiting = true;
    }
    std::vector<epoll_event> events(512);
    char chunk[8192];
    // Past the deadline no report goes out; the answers of those out are awaited (up to 10 s more),
    // so that every settlement the server made is one the tool saw.
    const auto drained = deadline + std::chrono::seconds(10);
    auto outstanding = [&] {
        for (auto& c : conns)
            if (c.fd >= 0 && c.asking) return true;
        return false;
    };
    for (;;) {
        const auto now = Clock::now();
        if (open == 0 || now >= drained || (now >= deadline && !outstanding())) break;
        int timeout = 100;
        if (interval.count() > 0 && now < deadline) {
            auto now = Clock::now();
            for (auto& c : conns)
                if (c.fd >= 0 && c.waiting && c.due <= now) {
                    c.waiting = false;
                    send(c);
                }
            timeout = 1;
        }
        int n = ::epoll_wait(epoll, events.data(), static_cast<int>(events.size()), timeout);
        for (int e = 0; e < n; ++e) {
            Connection& c = conns[events[static_cast<size_t>(e)].data.u64];
            if (c.fd < 0) continue;
            ssize_t r;
            while ((r = ::recv(c.fd, chunk, sizeof chunk, 0)) > 0) c.in.append(chunk, static_cast<size_t>(r));
            int status;
            std::string body;
            bool answered = korvish::bench::TakeAnswer(c.in, status, body);
            if (!answered && r == 0) {
                ++tally.failed;
                ::close(c.fd);
                c.fd = -1;
                --open;
                continue;
            }
            if (!answered) continue;
            c.asking = false;
            double took = std::chrono::duration<double, std::milli>(Clock::now() - c.sent).count();
            auto at = body.find("\"code\":");
            int code = at == std::string::npos ? status : std::atoi(body.c_str() + at + 7);
            if (status == 200 && code == 200) {
                tally.ms.push_back(took);
                tally.settled.push_back(list[c.next].matchId);
                if (Clock::now() < deadline) ++tally.onTime;
            } else {
                ++tally.refused[code];
            }
            c.next += stride;
            if (c.next >= list.size() || Clock::now() >= deadline) {
                ::close(c.fd);
                c.fd = -1;
                --open;
                continue;
            }
            if (interval.count() > 0) {
                c.due = std::max(c.due + interval, Clock::now());
                c.waiting = true;
                continue;
            }
            send(c);
        }
    }
    for (auto& c : conns)
        if (c.fd >= 0) ::close(c.fd);
    ::close(epoll);
}

int Load(int port, const std::string& dir, int connections, int seconds, int threads, int perSecond, int serverPid) {
    std::vector<Report> list = ReadList(dir);
    if (list.empty()) {
        std::fprintf(stderr, "no matches listed in %s: seed first\n", ListPath(dir).c_str());
        return 2;
    }
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    const size_t conns = std::min(static_cast<size_t>(connections), list.size());
    const size_t per = (conns + static_cast<size_t>(threads) - 1) / static_cast<size_t>(threads);
    const Clock::duration interval =
        perSecond > 0 ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                            static_cast<double>(conns) / perSecond))
                      : Clock::duration::zero();
    std::vector<Tally> tallies(static_cast<size_t>(threads));
    auto cpuBefore = serverPid > 0 ? bench::UserAndSystemTime(serverPid) : std::pair<long, long>{0, 0};
    const auto started = Clock::now();
    const auto deadline = started + std::chrono::seconds(seconds);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        size_t first = static_cast<size_t>(t) * per;
        if (first >= conns) break;
        pool.emplace_back(Drive, port, std::cref(list), first, std::min(per, conns - first), conns, deadline,
                          interval, std::ref(tallies[static_cast<size_t>(t)]));
    }
    for (auto& t : pool) t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    auto cpuAfter = serverPid > 0 ? bench::UserAndSystemTime(serverPid) : std::pair<long, long>{0, 0};
    Tally all;
    for (auto& t : tallies) {
        all.ms.insert(all.ms.end(), t.ms.begin(), t.ms.end());
        all.settled.insert(all.settled.end(), t.settled.begin(), t.settled.end());
        for (auto [code, n] : t.refused) all.refused[code] += n;
        all.failed += t.failed;
        all.onTime += t.onTime;
    }
    std::ofstream settled(SettledPath(dir), std::ios::app);
    for (int32_t m : all.settled) settled << m << '\n';
    const double rate = static_cast<double>(all.onTime) / std::min<double>(elapsed, seconds);
    if (perSecond > 0) std::printf("offered %d/s, ", perSecond);
    std::printf("%zu connections, %.1f s: SETTLED %zu (%.0f/s)  p50 %.2f ms  p99 %.2f ms  max %.2f ms", conns, elapsed,
                all.ms.size(), rate, Percentile(all.ms, 0.5), Percentile(all.ms, 0.99), Percentile(all.ms, 1.0));
    std::printf("  REFUSED");
    for (auto [code, n] : all.refused) std::printf(" %d:%d", code, n);
    std::printf("  failed %d\n", all.failed);
    if (serverPid > 0 && !all.ms.empty()) {
        const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
        const double user = static_cast<double>(cpuAfter.first - cpuBefore.first) / ticks;
        const double system = static_cast<double>(cpuAfter.second - cpuBefore.second) / ticks;
        const double n = static_cast<double>(all.ms.size());
        std::printf("server CPU per settlement: %.1f us (user %.1f, system %.1f); server busy %.2f cores\n",
                    1e6 * (user + system) / n, 1e6 * user / n, 1e6 * system / n, (user + system) / elapsed);
    }
    return all.failed == 0 ? 0 : 1;
}

int Check(const std::string& dir) {
    auto store = korvish::store::OpenStore("sqlite:" + (fs::path(dir) / "korvish.db").string(), 1);
    std::vector<Report> list = ReadList(dir);
    std::vector<int32_t> reported;
    {
        std::ifstream in(SettledPath(dir));
        for (int32_t m; in >> m;) reported.push_back(m);
    }
    std::sort(reported.begin(), reported.end());
    int bad = 0;
    if (std::adjacent_find(reported.begin(), reported.end()) != reported.end()) {
        std::printf("a match was answered as settled twice\n");
        ++bad;
    }
    size_t finished = 0, swept = 0;
    for (const Report& r : list) {
        auto m = store->GetMatch(r.matchId);
        bool answered = std::binary_search(reported.begin(), reported.end(), r.matchId);
        if (!m || (answered && !m->finished)) {
            if (bad++ < 5) std::printf("match %d answered as settled but open\n", r.matchId);
            continue;
        }
        if (!m->finished) continue;
        // Settled without a report from the tool: the server's own sweep settles decided matches
        // nobody reported (every 5 s, oldest first), here the next ones the tool would have sent.
        if (!answered) ++swept;
        ++finished;
        const int32_t loser = m->userId1 == r.winner ? m->userId2 : m->userId1;
        if (store->MatchReward(r.winner, r.matchId) != 20 || store->MatchReward(loser, r.matchId) != 0) {
            if (bad++ < 5) std::printf("match %d paid %lld to its winner\n", r.matchId,
                                       static_cast<long long>(store->MatchReward(r.winner, r.matchId)));
        }
    }
    auto [coins, ledger] = store->CoinTotals();
    if (coins != ledger) {
        std::printf("coins %lld against the ledger's %lld\n", static_cast<long long>(coins),
                    static_cast<long long>(ledger));
        ++bad;
    }
    if (swept) std::printf("%zu of them settled by the server's sweep of decided matches, unreported\n", swept);
    std::printf("%zu matches settled, each paid once; coins %lld = ledger %lld; %s\n", finished,
                static_cast<long long>(coins), static_cast<long long>(ledger), bad ? "FAULTS" : "sound");
    return bad ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string seed, check, dataDir;
    int matches = 200000, players = 2000, port = 0, connections = 1000, seconds = 10, threads = 2, perSecond = 0,
        serverPid = 0;
    std::vector<bench::LoadOption> options = {
        {"--seed", "DIR", nullptr, &seed},
        {"--matches", "M", &matches, nullptr, 1, 10000000},
        {"--players", "P", &players, nullptr, 2, 1000000},
        {"--port", "N", &port, nullptr, 1, 65535},
        {"--data-dir", "DIR", nullptr, &dataDir},
        {"--connections", "C", &connections, nullptr, 1, 100000},
        {"--seconds", "S", &seconds, nullptr, 1, 3600},
        {"--threads", "T", &threads, nullptr, 1, 64},
        {"--per-second", "R", &perSecond, nullptr, 0, 10000000},
        {"--server-pid", "PID", &serverPid, nullptr, 0, INT_MAX},
        {"--check", "DIR", nullptr, &check},
    };
    switch (bench::ReadLoadOptions(argc, argv, "finishmatch_bench", options)) {
        case bench::ArgsResult::Help: return 0;
        case bench::ArgsResult::Mistake: return 2;
        case bench::ArgsResult::Run: break;
    }
    if (!seed.empty()) return Seed(seed, matches, players);
    if (!check.empty()) return Check(check);
    if (port != 0 && !bench::SomethingListens(port)) return 1;
    if (port == 0 || dataDir.empty()) {
        std::fprintf(stderr, "finishmatch_bench: --seed DIR, --check DIR, or --port N with --data-dir DIR\n");
        bench::PrintUsage(stderr, "finishmatch_bench", options);
        return 2;
    }
    return Load(port, dataDir, connections, seconds, threads, perSecond, serverPid);
}
