// Write load against a korvish-server of its own on loopback: many players each play matches
// against the house one after another (a closed room of the room service to wait in, startmatch,
// White's first turn and leaving, which the house wins, then finishmatch), each on its own
// keep-alive connection, while one probe measures /healthz and one a profile read. Prints the
// latency percentiles of each, of startmatch (which answers once the house sat down), of
// finishmatch and of the pair, the requests refused, and the server's resident memory and threads
// (the seated houses share a few). Stops by itself after the given time.
//
// Usage: server_write_load_bench [--connections N] [--seconds S] [--server-args "..."]
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/server/HouseMatch.h"
#include "bench/server/LoopbackHttp.h"
#include "tests/support/ServerProcess.h"

using namespace korvish::test;
using namespace korvish::bench;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
    // Number of lanes, each with one player, so the server sees about twice as many sockets: a
    // lane keeps a room connection and an HTTP connection open side by side.
    int connections = 1000;
    int seconds = 10;
    std::vector<std::string> serverArgs;
};

double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

// What the lanes measured, gathered under one lock.
struct Results {
    std::mutex mutex;
    // Filled together, and only for a match whose startmatch and finishmatch both answered 200, so
    // the three stay equally long and an index means the same match in each.
    std::vector<double> startMs, finishMs, pairMs;
    int refused = 0, failed = 0;
    // Written by the main thread alone while the lanes run, so it does not need the mutex.
    long mostThreads = 0;
};

// One player's matches against the house, one after another, until `stop`.
void Lane(const ServerProcess& server, const std::string& device, int id, int lane, const std::atomic<bool>& stop,
          Results& out) {
    // Takes the mutex itself, so it must not be called where the lock is already held: std::mutex
    // is not recursive.
    auto failed = [&] {
        std::lock_guard lock(out.mutex);
        ++out.failed;
    };
    RoomClient room;
    if (room.Open(server.port, device) != 101 || !room.Until("connected")) return failed();
    int fd = server.Connect();
    if (fd < 0) return failed();
    std::string buffer, body;
    const std::string start = "/korvish/web/api/startmatch?UserId1=" + std::to_string(id) + "&UserId2=65&CityId=4";
    for (int n = 0; !stop; ++n) {
        // Lane and round number make the room name unique within a run, such as Load3-0 and then
        // Load3-1, without the lanes having to agree on anything.
        if (!WaitForTheHouse(room, "Load" + std::to_string(lane) + "-" + std::to_string(n), "4")) {
            failed();
            break;
        }
        auto t0 = Clock::now();
        int code = Exchange(fd, Request(start, device), buffer, &body);
        double startMs = Ms(t0);
        if (code != 200) {
            {
                // The inner block gives the lock back before LeaveRoom, which waits for the
                // server; holding it there would stall every other lane.
                std::lock_guard lock(out.mutex);
                ++(code == 503 ? out.refused : out.failed);
            }
            // A negative code means the connection broke, and a lane does not reconnect, so it
            // ends. After any other refusal the player is still waiting in the room and has to
            // leave it before the next round makes a new one.
            if (code < 0) break;
            LeaveRoom(room);
            continue;
        }
        const int match = MatchIdOf(body);
        // Played between the two timed requests and part of neither: a start of 12 ms and a finish
        // of 5 ms give a pair of 17 ms however long the turn took.
        if (!LoseToTheHouse(room)) {
            failed();
            break;
        }
        auto t1 = Clock::now();
        code = Exchange(fd, Request("/korvish/web/api/finishmatch?MatchId=" + std::to_string(match) + "&Winner=65",
                                    device),
                        buffer);
        double finishMs = Ms(t1);
        std::lock_guard lock(out.mutex);
        if (code == 200) {
            out.startMs.push_back(startMs);
            out.finishMs.push_back(finishMs);
            out.pairMs.push_back(startMs + finishMs);
        } else {
            ++(code == 503 ? out.refused : out.failed);
            if (code < 0) break;
        }
    }
    ::close(fd);
}

// Takes a copy because it sorts. The index is p times the size, rounded down and capped at the
// last element: of 5 values, 0.5 gives index 2, the middle one, and 1.0 gives 5, capped to 4, the
// largest. With 50 values 0.99 gives index 49, so p99 equals the maximum.
double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void Report(const char* what, const std::vector<double>& ms, int refused, int failed) {
    std::printf("%-26s n=%-7zu p50=%8.2f ms  p99=%8.2f ms  max=%8.2f ms  refused(503)=%d  failed=%d\n", what,
                ms.size(), Percentile(ms, 0.5), Percentile(ms, 0.99), Percentile(ms, 1.0), refused, failed);
}

// Writes its results without a lock: each probe has its own vector and counters, and main reads
// them only after joining the thread.
void Probe(const ServerProcess& server, const std::string& target, const std::string& device,
           const std::atomic<bool>& stop, std::vector<double>& ms, int& refused, int& failed) {
    int fd = -1;
    std::string buffer;
    while (!stop) {
        if (fd < 0) fd = server.Connect();
        // Started after connecting, so a reconnect does not count as latency.
        auto t0 = Clock::now();
        int status = fd < 0 ? -1 : Exchange(fd, Request(target, device), buffer);
        double took = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (status == 200) ms.push_back(took);
        else if (status == 503) ++refused;
        else {
            ++failed;
            if (fd >= 0) ::close(fd);
            fd = -1;
            // Bytes of a half-received answer would otherwise be taken for the start of the next
            // connection's first answer.
            buffer.clear();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (fd >= 0) ::close(fd);
}

Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Moves i on to the value, so the loop's own increment then reaches the next option.
        auto value = [&] {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", a.c_str());
                std::exit(2);
            }
            return std::string(argv[++i]);
        };
        if (a == "--connections") o.connections = std::clamp(std::stoi(value()), 1, 5000);
        else if (a == "--seconds") o.seconds = std::clamp(std::stoi(value()), 1, 120);
        else if (a == "--server-args") {
            // Splits at whitespace only; quotes inside the value do not group words.
            std::istringstream words(value());
            for (std::string w; words >> w;) o.serverArgs.push_back(w);
        } else {
            std::printf("usage: %s [--connections N] [--seconds S] [--server-args \"...\"]\n", argv[0]);
            std::exit(a == "--help" ? 0 : 2);
        }
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    Options o = Parse(argc, argv);
    // Has to happen before the server process is started, since a child gets the limits its parent
    // has at that moment.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);  // the server inherits it too

    std::vector<std::string> args = {"--rate-limit", "0", "--room-rate", "0", "--room-create-rate", "0",
                                     "--max-connections-per-address", "20000"};
    args.insert(args.end(), o.serverArgs.begin(), o.serverArgs.end());
    ServerProcess server(args);
    // The lanes name city 4 both in the room's properties and in startmatch, so this number must
    // change together with theirs.
    server.Admin({"city", "set", "4", "--fee", "0", "--prize", "10"});
    // One player per connection: a player waits for the house in one room at a time.
    std::vector<std::pair<std::string, int>> players;
    // Players are registered one by one before any thread starts, which keeps this out of the
    // measurements and lets a failure simply return: destroying a joinable std::thread would end
    // the program.
    for (int i = 0; i < o.connections; ++i) {
        std::string device = NewDevice();
        auto r = server.Api("init?UDID=" + device, device);
        if (r.code() != 200) {
            std::fprintf(stderr, "init failed: %s\n", r.body.c_str());
            return 1;
        }
        players.emplace_back(device, r.data()["UserInfo"]["UserId"].get<int>());
    }
    // There is at least one player because Parse clamps the connections to 1 or more. The probes
    // share this player with lane 0.
    const std::string probeDevice = players[0].first;
    const std::string probeProfile = "/korvish/web/api/profile?UserId=" + std::to_string(players[0].second);

    std::atomic<bool> stop{false};
    std::vector<double> healthMs, profileMs;
    int healthRefused = 0, healthFailed = 0, profileRefused = 0, profileFailed = 0;
    // std::thread copies its arguments, so what the probe shares with main must be wrapped in
    // std::ref or std::cref.
    std::thread health(Probe, std::cref(server), "/healthz", probeDevice, std::cref(stop), std::ref(healthMs),
                       std::ref(healthRefused), std::ref(healthFailed));
    std::thread profile(Probe, std::cref(server), probeProfile, probeDevice, std::cref(stop), std::ref(profileMs),
                        std::ref(profileRefused), std::ref(profileFailed));
    Results results;
    const auto began = Clock::now();
    std::vector<std::thread> lanes;
    for (int i = 0; i < o.connections; ++i)
        lanes.emplace_back(Lane, std::cref(server), players[size_t(i)].first, players[size_t(i)].second, i,
                           std::cref(stop), std::ref(results));
    // Samples the thread count about every 100 ms; a shorter peak between two samples can be
    // missed.
    for (auto deadline = began + std::chrono::seconds(o.seconds); Clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        results.mostThreads = std::max(results.mostThreads, server.Threads());
    }
    stop = true;
    for (auto& t : lanes) t.join();
    // Measured after the lanes have joined, because they finish the match in hand after stop is
    // set and those pairs count towards the rate.
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    health.join();
    profile.join();
    std::printf("%d connections (one player each), %d s\n", o.connections, o.seconds);
    Report("/healthz", healthMs, healthRefused, healthFailed);
    Report("profile (read)", profileMs, profileRefused, profileFailed);
    // The zeros are placeholders: lanes count refusals and failures of both requests together, and
    // the pair's row shows them.
    Report("startmatch (house seated)", results.startMs, 0, 0);
    Report("finishmatch", results.finishMs, 0, 0);
    Report("startmatch+finishmatch", results.pairMs, results.refused, results.failed);
    std::printf("pairs per second: %.0f; server resident memory: %ld KiB; server threads at most: %ld\n",
                static_cast<double>(results.pairMs.size()) / seconds, server.ResidentKb(), results.mostThreads);
    return 0;
}
