// Write load against a korvish-server of its own on loopback: many keep-alive connections each
// play startmatch (against the house) then finishmatch, over and over, while one probe measures
// /healthz and one a profile read. Prints the latency percentiles of each, the requests refused
// and the server's resident memory. Stops by itself after the given time.
//
// Usage: server_write_load_bench [--connections N] [--seconds S] [--players P] [--server-args "..."]
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ServerProcess.h"

using namespace korvish::test;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
    int connections = 1000;
    int seconds = 10;
    int players = 200;
    std::vector<std::string> serverArgs;
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void Report(const char* what, const std::vector<double>& ms, int refused, int failed) {
    std::printf("%-26s n=%-7zu p50=%8.2f ms  p99=%8.2f ms  max=%8.2f ms  refused(503)=%d  failed=%d\n", what,
                ms.size(), Percentile(ms, 0.5), Percentile(ms, 0.99), Percentile(ms, 1.0), refused, failed);
}

std::string Request(const std::string& target, const std::string& device) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Korvish-Device: " + device + "\r\n\r\n";
}

// One keep-alive connection playing matches against the house.
struct Player {
    int fd = -1;
    std::string device;
    int id = 0;
    std::string in, out;
    size_t sent = 0;
    bool finishing = false;
    Clock::time_point started;
};

// Takes one whole answer off the front of `in`; false while incomplete.
bool TakeAnswer(std::string& in, int& status, std::string& body) {
    auto end = in.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    size_t length = 0;
    auto cl = in.find("Content-Length: ");
    if (cl != std::string::npos && cl < end) length = std::stoul(in.substr(cl + 16));
    if (in.size() < end + 4 + length) return false;
    status = std::stoi(in.substr(9, 3));
    body = in.substr(end + 4, length);
    in.erase(0, end + 4 + length);
    return true;
}

int Code(const std::string& body) {
    auto p = body.find("\"code\":");
    return p == std::string::npos ? -1 : std::atoi(body.c_str() + p + 7);
}

// Sends one request and waits for its answer on a blocking keep-alive socket; -1 on failure.
int Exchange(int fd, const std::string& request, std::string& buffer) {
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return -1;
    int status;
    std::string body;
    char chunk[4096];
    while (!TakeAnswer(buffer, status, body)) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return -1;
        buffer.append(chunk, static_cast<size_t>(n));
    }
    return status == 200 && body.find("\"code\":") != std::string::npos ? Code(body) : status;
}

void Probe(const ServerProcess& server, const std::string& target, const std::string& device,
           const std::atomic<bool>& stop, std::vector<double>& ms, int& refused, int& failed) {
    int fd = -1;
    std::string buffer;
    while (!stop) {
        if (fd < 0) fd = server.Connect();
        auto t0 = Clock::now();
        int status = fd < 0 ? -1 : Exchange(fd, Request(target, device), buffer);
        double took = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (status == 200) ms.push_back(took);
        else if (status == 503) ++refused;
        else {
            ++failed;
            if (fd >= 0) ::close(fd);
            fd = -1;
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
        auto value = [&] {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", a.c_str());
                std::exit(2);
            }
            return std::string(argv[++i]);
        };
        if (a == "--connections") o.connections = std::clamp(std::stoi(value()), 1, 15000);
        else if (a == "--seconds") o.seconds = std::clamp(std::stoi(value()), 1, 120);
        else if (a == "--players") o.players = std::clamp(std::stoi(value()), 1, 10000);
        else if (a == "--server-args") {
            std::istringstream words(value());
            for (std::string w; words >> w;) o.serverArgs.push_back(w);
        } else {
            std::printf("usage: %s [--connections N] [--seconds S] [--players P] [--server-args \"...\"]\n", argv[0]);
            std::exit(a == "--help" ? 0 : 2);
        }
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    Options o = Parse(argc, argv);
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);  // the server inherits it too

    std::vector<std::string> args = {"--rate-limit", "0", "--max-connections-per-address", "20000"};
    args.insert(args.end(), o.serverArgs.begin(), o.serverArgs.end());
    ServerProcess server(args);
    server.Admin({"city", "set", "4", "--fee", "0", "--prize", "10"});
    std::vector<Player> players(static_cast<size_t>(o.connections));
    for (int i = 0; i < o.players && i < o.connections; ++i) {
        std::string device = NewDevice();
        auto r = server.Api("init?UDID=" + device, device);
        if (r.code() != 200) {
            std::fprintf(stderr, "init failed: %s\n", r.body.c_str());
            return 1;
        }
        players[static_cast<size_t>(i)].device = device;
        players[static_cast<size_t>(i)].id = r.data()["UserInfo"]["UserId"].get<int>();
    }
    int epoll = ::epoll_create1(0);
    for (size_t i = 0; i < players.size(); ++i) {
        Player& p = players[i];
        if (p.device.empty()) p.device = players[i % static_cast<size_t>(o.players)].device, p.id = players[i % static_cast<size_t>(o.players)].id;
        p.fd = server.Connect();
        if (p.fd < 0) {
            std::fprintf(stderr, "connection %zu failed\n", i);
            return 1;
        }
        ::fcntl(p.fd, F_SETFL, O_NONBLOCK);
        epoll_event ev{EPOLLIN, {}};
        ev.data.u64 = i;
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, p.fd, &ev);
    }
    std::string probeDevice = players[0].device;
    std::string probeProfile = "/korvish/web/api/profile?UserId=" + std::to_string(players[0].id);

    std::atomic<bool> stop{false};
    std::vector<double> healthMs, profileMs, pairMs;
    int healthRefused = 0, healthFailed = 0, profileRefused = 0, profileFailed = 0, pairRefused = 0, pairFailed = 0;
    std::thread health(Probe, std::cref(server), "/healthz", probeDevice, std::cref(stop), std::ref(healthMs),
                       std::ref(healthRefused), std::ref(healthFailed));
    std::thread profile(Probe, std::cref(server), probeProfile, probeDevice, std::cref(stop), std::ref(profileMs),
                        std::ref(profileRefused), std::ref(profileFailed));

    // Requests are small: one send puts each in the socket buffer whole.
    auto send = [](Player& p, std::string request) {
        p.out = std::move(request);
        p.sent = 0;
        while (p.sent < p.out.size()) {
            ssize_t w = ::send(p.fd, p.out.data() + p.sent, p.out.size() - p.sent, MSG_NOSIGNAL);
            if (w <= 0) break;
            p.sent += static_cast<size_t>(w);
        }
    };
    auto begin = [&](Player& p) {
        p.finishing = false;
        p.started = Clock::now();
        send(p, Request("/korvish/web/api/startmatch?UserId1=" + std::to_string(p.id) + "&UserId2=65&CityId=4",
                        p.device));
    };
    for (auto& p : players) begin(p);
    auto deadline = Clock::now() + std::chrono::seconds(o.seconds);
    std::vector<epoll_event> events(1024);
    char chunk[8192];
    while (Clock::now() < deadline) {
        int n = ::epoll_wait(epoll, events.data(), static_cast<int>(events.size()), 100);
        for (int k = 0; k < n; ++k) {
            Player& p = players[events[static_cast<size_t>(k)].data.u64];
            if (p.fd < 0) continue;
            ssize_t r;
            while ((r = ::recv(p.fd, chunk, sizeof chunk, 0)) > 0) p.in.append(chunk, static_cast<size_t>(r));
            if (r == 0) {
                ++pairFailed;
                ::close(p.fd);
                p.fd = -1;
                continue;
            }
            int status;
            std::string body;
            if (!TakeAnswer(p.in, status, body)) continue;
            int code = status == 200 ? Code(body) : status;
            if (code == 503) {
                ++pairRefused;
                begin(p);
            } else if (code != 200) {
                ++pairFailed;
                begin(p);
            } else if (!p.finishing) {
                auto m = body.find("\"MatchId\":");
                std::string match = m == std::string::npos ? "0" : std::to_string(std::atoi(body.c_str() + m + 10));
                p.finishing = true;
                send(p, Request("/korvish/web/api/finishmatch?MatchId=" + match + "&Winner=65", p.device));
            } else {
                pairMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - p.started).count());
                begin(p);
            }
        }
    }
    stop = true;
    health.join();
    profile.join();
    for (auto& p : players)
        if (p.fd >= 0) ::close(p.fd);
    ::close(epoll);
    std::printf("%d connections, %d s, %d players\n", o.connections, o.seconds, o.players);
    Report("/healthz", healthMs, healthRefused, healthFailed);
    Report("profile (read)", profileMs, profileRefused, profileFailed);
    Report("startmatch+finishmatch", pairMs, pairRefused, pairFailed);
    std::printf("pairs per second: %.0f; server resident memory: %ld KiB\n",
                static_cast<double>(pairMs.size()) / o.seconds, server.ResidentKb());
    return 0;
}
