// Makes matches against the house on a running korvish-server on loopback, for bench/server/run.sh
// to finish: each of several players waits in a closed room of the room service, starts the match
// (startmatch), plays White's first turn and leaves, so the house has won in the room's record;
// again and again until the time is up. Writes one line "MATCH_ID DEVICE" per match to the output
// file and prints "MATCHES n" and "MAX_MATCH_ID m".
//
// Usage: server_house_fill --port P --seconds S --players N --out FILE [--city C]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/server/HouseMatch.h"
#include "bench/server/LoopbackHttp.h"
#include "tests/support/ServerProcess.h"

using namespace korvish::bench;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
    int port = 0;
    int seconds = 40;
    int players = 16;
    std::string out;
    std::string city = "4";
};

[[noreturn]] void Usage(const char* self, int code) {
    std::printf("usage: %s --port P --seconds S --players N --out FILE [--city C]\n", self);
    std::exit(code);
}

Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help") Usage(argv[0], 0);
        if (i + 1 >= argc) Usage(argv[0], 2);
        std::string v = argv[++i];
        try {
            if (a == "--port") o.port = std::clamp(std::stoi(v), 1, 65535);
            else if (a == "--seconds") o.seconds = std::clamp(std::stoi(v), 1, 3600);
            else if (a == "--players") o.players = std::clamp(std::stoi(v), 1, 1000);
            else if (a == "--out") o.out = v;
            else if (a == "--city") o.city = v;
            else Usage(argv[0], 2);
        } catch (const std::exception&) {
            Usage(argv[0], 2);
        }
    }
    if (o.port == 0 || o.out.empty()) Usage(argv[0], 2);
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    Options o = Parse(argc, argv);
    const uint16_t port = static_cast<uint16_t>(o.port);
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> made;
    int failed = 0;
    std::atomic<bool> stop{false};
    std::vector<std::thread> players;
    for (int lane = 0; lane < o.players; ++lane)
        players.emplace_back([&, lane] {
            int fd = ConnectLoopback(port);
            if (fd < 0) {
                std::lock_guard lock(mutex);
                ++failed;
                return;
            }
            std::string buffer, body;
            const std::string device = korvish::test::NewDevice();
            int code = Exchange(fd, Request("/korvish/web/api/init?UDID=" + device, device), buffer, &body);
            auto at = body.find("\"UserId\":");
            korvish::test::RoomClient room;
            if (code != 200 || at == std::string::npos || room.Open(port, device) != 101 || !room.Until("connected")) {
                std::lock_guard lock(mutex);
                ++failed;
                ::close(fd);
                return;
            }
            const std::string start = "/korvish/web/api/startmatch?UserId1=" +
                                      std::to_string(std::atoi(body.c_str() + at + 9)) + "&UserId2=65&CityId=" + o.city;
            for (int n = 0; !stop; ++n) {
                bool ok = WaitForTheHouse(room, "Fill" + std::to_string(lane) + "-" + std::to_string(n) + "-" + device.substr(0, 8), o.city);
                int match = 0;
                if (ok) {
                    const int code = Exchange(fd, Request(start, device), buffer, &body);
                    ok = code == 200;
                    if (ok) match = MatchIdOf(body);
                    else {
                        std::fprintf(stderr, "startmatch answered %d: %s\n", code, body.c_str());
                        LeaveRoom(room);
                    }
                }
                if (ok && match > 0) ok = LoseToTheHouse(room);
                std::lock_guard lock(mutex);
                if (ok && match > 0) made.emplace_back(match, device);
                else if (++failed > 100) break;
            }
            ::close(fd);
        });
    std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
    stop = true;
    for (auto& t : players) t.join();
    std::sort(made.begin(), made.end());
    std::ofstream out(o.out);
    for (const auto& [id, device] : made) out << id << ' ' << device << '\n';
    std::printf("MATCHES %zu\nMAX_MATCH_ID %d\nFAILED %d\n", made.size(), made.empty() ? 0 : made.back().first, failed);
    return made.empty() ? 1 : 0;
}
