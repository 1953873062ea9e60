// The registry and the house players alone: `--houses N` houses seated at once in match rooms of
// `--city C` (1: the searching computer, 0.5-0.6 s a move; 3: 7-20 s), sharing a pool of
// `--threads T` threads (0: one per core), their waits before the move shortened to nothing so
// that every search is due at the same moment. Each player plays its first turn at once; prints
// the time from its turn passing to the house's move (p50/p99/max), how much longer than the
// search's own think time that was at most, and the process's threads before the houses sat down
// and at most while they searched. It measures and prints; it does not pass or fail.
#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/rooms/HousePlayer.h"
#include "server/rooms/HousePool.h"
#include "server/rooms/Registry.h"
#include "shared/protocol/MatchMessages.h"

namespace r = korvish::rooms;
namespace p = korvish::protocol;
using Clock = std::chrono::steady_clock;

namespace {

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// The player's connection: when the house's move (an event of code 5 from actor 2) arrived.
class MovePeer : public r::Peer {
public:
    void Deliver(r::Frame frame) override {
        const std::string& f = *frame;
        if (f.find("\"code\":5") != std::string::npos && f.find("\"actor\":2") != std::string::npos && !moved) {
            movedAt = Clock::now();
            moved = true;
        }
    }
    std::atomic<bool> moved{false};
    Clock::time_point movedAt;
};

size_t ThreadsNow() {
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

void Raise(r::Registry& rooms, const r::Client& c, int code, nlohmann::json content) {
    p::Raise m;
    m.code = code;
    m.content = std::move(content);
    m.to = p::MatchEventReceivers(code);
    rooms.Raise(c, m, std::nullopt, NowMs());
}

}  // namespace

int main(int argc, char** argv) {
    int houses = 64, threads = 0;
    std::string city = "1";
    for (int i = 1; i < argc; i += 2) {
        const bool known = i + 1 < argc && (!std::strcmp(argv[i], "--houses") || !std::strcmp(argv[i], "--threads") ||
                                            !std::strcmp(argv[i], "--city"));
        if (!known) {
            std::printf("usage: %s [--houses N] [--threads T] [--city 1|2|3]\n", argv[0]);
            return std::strcmp(argv[i], "--help") ? 2 : 0;
        }
        if (!std::strcmp(argv[i], "--houses")) houses = std::clamp(std::atoi(argv[i + 1]), 1, 100000);
        else if (!std::strcmp(argv[i], "--threads")) threads = std::clamp(std::atoi(argv[i + 1]), 0, 256);
        else city = argv[i + 1];
    }
    r::Registry rooms;
    const size_t before = ThreadsNow();
    r::HousePool pool(threads);
    struct Seat {
        std::shared_ptr<MovePeer> peer;
        r::Client player;
    };
    std::vector<Seat> seats;
    for (int i = 0; i < houses; ++i) {
        Seat s{std::make_shared<MovePeer>(), {}};
        s.player = r::Client{uint64_t(1 + i), 1000 + i, s.peer};
        p::Create create;
        create.name = "Bench" + std::to_string(i);
        create.open = false;
        create.visible = false;
        create.props = {{"map", city}};
        rooms.Create(s.player, create, std::nullopt, NowMs());
        r::HouseGame game;
        game.room = create.name;
        game.matchId = 1 + i;
        game.city = city;
        game.opponent = 1000 + i;
        game.disguise = {"bench", 1};
        auto house = std::make_shared<r::HousePlayer>(rooms, uint64_t(1000000 + i), game, r::HouseSettings{0});
        if (!rooms.SeatHouse(create.name, 1000 + i, house->client(), NowMs()) || !rooms.BindMatch(create.name, 1 + i, city)) {
            std::fprintf(stderr, "house %d not seated\n", i);
            return 1;
        }
        house->Start(pool);
        Raise(rooms, s.player, p::LoadedLoadingSceneEvent, nlohmann::json::array());
        Raise(rooms, s.player, p::LoadedGameSceneEvent, nlohmann::json::array());
        seats.push_back(std::move(s));
    }
    const auto passed = Clock::now();
    for (Seat& s : seats) {
        Raise(rooms, s.player, p::StartEnemyTimerEvent, nlohmann::json::array());
        Raise(rooms, s.player, p::PlaceAndRotateEvent, {2, 2, "00", -90});
        Raise(rooms, s.player, p::ChangeTurnEvent, nlohmann::json::array());
    }
    size_t most = ThreadsNow();
    auto allMoved = [&] {
        return std::all_of(seats.begin(), seats.end(), [](const Seat& s) { return s.peer->moved.load(); });
    };
    for (auto until = passed + std::chrono::minutes(5); !allMoved() && Clock::now() < until;) {
        most = std::max(most, ThreadsNow());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::vector<double> secs;
    for (const Seat& s : seats)
        if (s.peer->moved) secs.push_back(std::chrono::duration<double>(s.peer->movedAt - passed).count());
    std::sort(secs.begin(), secs.end());
    if (secs.empty()) {
        std::printf("no house moved\n");
        return 1;
    }
    auto at = [&](double q) { return secs[std::min(secs.size() - 1, static_cast<size_t>(q * secs.size()))]; };
    const double think = city == "3" ? 20.0 : city == "1" ? 0.6 : 1.0;  // the longest think time of the city
    std::printf("%d houses, city %s, %zu pool threads: %zu moved; turn passed to move p50 %.2f s, p99 %.2f s, "
                "max %.2f s (%.2f s beyond the city's longest think time of %.1f s); threads %zu before, %zu at most\n",
                houses, city.c_str(), pool.Threads(), secs.size(), at(0.5), at(0.99), secs.back(),
                std::max(0.0, secs.back() - think), think, before, most);
    for (Seat& s : seats) rooms.Leave(s.player, std::nullopt, NowMs());
    return 0;
}
