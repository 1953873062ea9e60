// The registry alone: the heap a match's accepted in-match events leave behind. `--matches N`
// match rooms in play; in each, ten whole turns (StartEnemyTimer, PlaceAndRotate, ChangeTurn)
// and `--repeats K` more loading reports per player, all within a turn's length. Prints the heap
// in use per accepted event right after them (what the registry keeps for them until their turns
// run out) and the deadlines queued. It measures and prints; it does not pass or fail.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/rooms/Registry.h"
#include "shared/protocol/MatchMessages.h"

namespace r = korvish::rooms;
namespace p = korvish::protocol;
using nlohmann::json;

namespace {

class NullPeer : public r::Peer {
public:
    void Deliver(r::Frame) override {}
};

size_t HeapInUse() { return mallinfo2().uordblks; }

// Ten moves of a match that is not decided by them: row, column, quadrant, c(lockwise) or a.
const char* kMoves[] = {"5501c", "1011a", "3301a", "5010a", "5500c", "1411c", "4501a", "1110c", "5101c", "2411c"};

}  // namespace

int main(int argc, char** argv) {
    int matches = 1000, repeats = 100;
    for (int i = 1; i < argc; i += 2) {
        const bool known = i + 1 < argc && (!std::strcmp(argv[i], "--matches") || !std::strcmp(argv[i], "--repeats"));
        const int value = known ? std::atoi(argv[i + 1]) : 0;
        if (!known || value < 1 || value > 100000) {
            std::fprintf(stderr, "usage: match_events_bench [--matches 1..100000] [--repeats 1..100000]\n");
            return 2;
        }
        (!std::strcmp(argv[i], "--matches") ? matches : repeats) = value;
    }
    r::RegistrySettings settings;
    settings.referee = {60000, 5000, 40000};  // turn, grace, loading
    settings.maxRooms = static_cast<size_t>(matches) + 1;
    settings.maxRoomsPerPlayer = 0;
    r::Registry reg(settings);
    auto peer = std::make_shared<NullPeer>();
    struct Seats {
        r::Client white, black;
    };
    std::vector<Seats> seats;
    for (int m = 0; m < matches; ++m) {
        Seats s{{uint64_t(2 * m + 1), 1000 + 2 * m, peer}, {uint64_t(2 * m + 2), 1001 + 2 * m, peer}};
        const std::string name = "Room" + std::to_string(m);
        p::Create c;
        c.name = name;
        c.maxPlayers = 2;
        c.props = {{"map", "4"}};
        reg.Create(s.white, c, std::nullopt, 0);
        reg.Join(s.black, {name}, std::nullopt, 0);
        reg.BindMatch(name, m + 1, "4");
        seats.push_back(s);
    }
    auto raise = [&](const r::Client& c, int code, json content, int64_t at) {
        p::Raise e;
        e.code = code;
        e.content = std::move(content);
        e.to = p::MatchEventReceivers(code);
        reg.Raise(c, e, std::nullopt, at);
    };
    const size_t before = HeapInUse();
    long events = 0;
    for (const Seats& s : seats) {
        for (int k = 0; k < repeats; ++k, events += 2) {
            raise(s.white, p::LoadedLoadingSceneEvent, json::array(), 1);
            raise(s.black, p::LoadedLoadingSceneEvent, json::array(), 1);
        }
        int64_t at = 1000;
        for (int t = 0; t < 10; ++t, at += 1000, events += 3) {
            const r::Client& mover = t % 2 ? s.black : s.white;
            const std::string move = kMoves[t];
            raise(mover, p::StartEnemyTimerEvent, json::array(), at);
            raise(mover, p::PlaceAndRotateEvent,
                  json::array({move[0] - '0', move[1] - '0', move.substr(2, 2), move[4] == 'c' ? -90 : 90}), at);
            raise(mover, p::ChangeTurnEvent, json::array(), at);
        }
    }
    const size_t after = HeapInUse();
    std::printf("%d matches, %ld accepted events: %.1f B of heap per event kept, %zu deadlines queued\n", matches,
                events, double(after - before) / double(events), reg.QueuedDeadlines());
    return 0;
}
