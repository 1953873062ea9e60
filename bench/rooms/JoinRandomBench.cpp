// How long a random join holds the registry's one lock when many rooms are open: fills a registry
// with --rooms two-player rooms (each of its own player, lobby properties "map" of ten values and
// "city" of a thousand), then times random joins that match nothing, that match only the newest
// room, and that match the oldest (each taken place is left again). Prints medians and the worst.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "server/rooms/Registry.h"

namespace r = korvish::rooms;
namespace p = korvish::protocol;

namespace {

class Quiet : public r::Peer {
public:
    void Deliver(r::Frame) override {}
};

struct Figures {
    double median = 0;
    double worst = 0;
};

template <typename F>
Figures Time(int runs, F&& run) {
    std::vector<double> us;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        run(i);
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us.back()};
}

}  // namespace

int main(int argc, char** argv) {
    int rooms = 200000;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::strcmp(argv[i], "--rooms") == 0) rooms = std::max(1, std::atoi(argv[i + 1]));
    r::RegistrySettings settings;
    settings.maxRooms = static_cast<size_t>(rooms) + 10;
    r::Registry registry(settings);
    auto peer = std::make_shared<Quiet>();
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rooms; ++i) {
        r::Client c{static_cast<uint64_t>(i + 1), 1000 + i, peer};
        p::Create create;
        create.name = "room" + std::to_string(i);
        create.props = {{"map", std::to_string(i % 10)}, {"city", "c" + std::to_string(i % 1000)}};
        create.lobbyProps = {"map", "city"};
        if (i == rooms - 1) create.props["city"] = "newest";
        registry.Create(c, create, std::nullopt, 0);
    }
    double fillS = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    uint64_t conn = static_cast<uint64_t>(rooms) + 1;
    auto join = [&](p::Props props, bool leave) {
        r::Client c{conn++, 1, peer};
        registry.JoinRandom(c, p::JoinRandom{std::move(props), 2}, std::nullopt, 0);
        if (leave && registry.Seated(c.conn)) registry.Leave(c, std::nullopt, 0);
    };
    const int runs = 200;
    Figures none = Time(runs, [&](int) { join({{"map", "none"}}, false); });
    Figures noCity = Time(runs, [&](int) { join({{"map", "3"}, {"city", "nowhere"}}, false); });
    Figures newest = Time(runs, [&](int) { join({{"city", "newest"}}, true); });
    Figures oldest = Time(runs, [&](int) { join({{"map", "0"}}, true); });
    std::printf("rooms %d (filled in %.2f s), %d random joins each, median / worst in microseconds:\n", rooms, fillS,
                runs);
    std::printf("  matches nothing (map none)           %10.1f / %10.1f\n", none.median, none.worst);
    std::printf("  matches nothing (map 3, no such city) %9.1f / %10.1f\n", noCity.median, noCity.worst);
    std::printf("  matches only the newest room          %9.1f / %10.1f\n", newest.median, newest.worst);
    std::printf("  matches the oldest room               %9.1f / %10.1f\n", oldest.median, oldest.worst);
    return 0;
}
