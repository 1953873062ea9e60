// The registry alone: what a seat held for a rejoin costs and how long taking it back takes.
// `--matches N` match rooms in play; in each, Black's connection is lost and White raises
// `--missed K` events meanwhile; then every Black rejoins on a new connection and White raises
// one more event. Prints the heap a held seat adds (with its K missed events), and per rejoin the
// time of the rejoin call and from its start to the first event relayed to the new connection
// (p50/p99/max), and the heap a connected match seat holds for the events it keeps (the last 16).
// It measures and prints; it does not pass or fail.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "server/rooms/Registry.h"

namespace r = korvish::rooms;
namespace p = korvish::protocol;
using Clock = std::chrono::steady_clock;

namespace {

// Keeps the last frame's arrival time and the token of a `joined`, nothing else.
class TimingPeer : public r::Peer {
public:
    void Deliver(r::Frame frame) override {
        const std::string& f = *frame;
        // A relayed event ends so; a `rejoined` (whose missed events say "event" too) does not.
        if (f.ends_with("\"op\":\"event\"}") && !sawEvent) {
            sawEvent = true;
            firstEventAt = Clock::now();
        }
        if (auto at = f.find("\"rejoinToken\":\""); at != std::string::npos)
            token = f.substr(at + 15, f.find('"', at + 15) - at - 15);
    }
    bool sawEvent = false;
    Clock::time_point firstEventAt;
    std::string token;
};

size_t HeapInUse() { return mallinfo2().uordblks; }

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Print(const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))]; };
    std::printf("%s: p50 %.4f ms, p99 %.4f ms, max %.4f ms\n", what, at(0.5), at(0.99), v.back());
}

}  // namespace

int main(int argc, char** argv) {
    int matches = 1000, missed = 4;
    for (int i = 1; i < argc; i += 2) {
        const bool known = i + 1 < argc && (!std::strcmp(argv[i], "--matches") || !std::strcmp(argv[i], "--missed"));
        const int value = known ? std::atoi(argv[i + 1]) : 0;
        if (!known || value < 0 || (!std::strcmp(argv[i], "--matches") && (value < 1 || value > 1000000)) ||
            (!std::strcmp(argv[i], "--missed") && value > 200)) {
            std::fprintf(stderr, "usage: rejoin_bench [--matches 1..1000000] [--missed 0..200]\n");
            return 2;
        }
        (!std::strcmp(argv[i], "--matches") ? matches : missed) = value;
    }
    r::RegistrySettings settings;
    settings.maxRooms = static_cast<size_t>(matches) + 1;
    settings.maxRoomsPerPlayer = 0;
    r::Registry reg(settings);
    struct Pair {
        std::shared_ptr<TimingPeer> white, black, back;
        r::Client w, b;
        std::string token;
    };
    std::vector<Pair> pairs(static_cast<size_t>(matches));
    uint64_t conn = 1;
    for (int i = 0; i < matches; ++i) {
        Pair& m = pairs[static_cast<size_t>(i)];
        m.white = std::make_shared<TimingPeer>();
        m.black = std::make_shared<TimingPeer>();
        m.w = {conn++, 10000 + i, m.white};
        m.b = {conn++, 20000 + i, m.black};
        p::Create c;
        c.name = "M" + std::to_string(i);
        c.props = {{"map", "4"}};
        reg.Create(m.w, c, std::nullopt, 0);
        reg.Join(m.b, {c.name}, std::nullopt, 0);
        reg.BindMatch(c.name, i + 1, "4");
        m.token = m.black->token;
    }
    p::Raise raise;
    raise.code = 100;
    raise.content.push_back(0);

    const size_t before = HeapInUse();
    for (auto& m : pairs) {
        reg.Drop(m.b.conn, 1);
        m.black.reset();  // the lost connection's peer is gone with it
        for (int k = 0; k < missed; ++k) reg.Raise(m.w, raise, std::nullopt, 2);
    }
    const size_t held = HeapInUse();
    std::printf("matches %d, missed events per seat %d, seats held %zu\n", matches, missed, reg.AwayCount());
    std::printf("heap per held seat (with its missed events): %.0f bytes\n",
                (static_cast<double>(held) - static_cast<double>(before)) / matches);

    std::vector<double> rejoinMs, toEventMs;
    for (size_t i = 0; i < pairs.size(); ++i) {
        Pair& m = pairs[i];
        m.back = std::make_shared<TimingPeer>();
        r::Client again{conn++, m.b.userId, m.back};
        p::Rejoin ask{"M" + std::to_string(i), m.token};
        auto t0 = Clock::now();
        reg.Rejoin(again, ask, std::nullopt, 3);
        auto t1 = Clock::now();
        reg.Raise(m.w, raise, std::nullopt, 4);
        rejoinMs.push_back(Ms(t1 - t0));
        toEventMs.push_back(m.back->sawEvent ? Ms(m.back->firstEventAt - t0) : 1e9);
    }
    std::printf("seats held after the rejoins: %zu\n", reg.AwayCount());
    // A connected seat of a match keeps its last 16 events for a rejoin from a silent socket.
    const size_t connected = HeapInUse();
    for (auto& m : pairs)
        for (int k = 0; k < 16; ++k) reg.Raise(m.w, raise, std::nullopt, 5);
    std::printf("heap per connected match seat for the last 16 events it was sent: %.0f bytes\n",
                (static_cast<double>(HeapInUse()) - static_cast<double>(connected)) / matches);
    Print("rejoin call (the server's part of a rejoin)", rejoinMs);
    Print("rejoin start to the first event relayed after it", toEventMs);
    return 0;
}
