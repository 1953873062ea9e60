// rooms_bench: R rooms x 2 clients against a korvish-server on loopback. Registers 2R devices,
// opens 2R WebSockets, pairs them (creators: create "Room<n>" with the city's "map"; joiners:
// joinRandom by city), then every client raises one event a second for the
// measured time. Prints the pairing rate, one-way relay latency (p50/p99/max), events lost or
// out of order, and the server's resident memory and CPU (from /proc of --server-pid).
// With --tls CAFILE the WebSockets go over TLS to --socket-port (nginx in front of the server,
// bench/rooms/tls-run), whose CPU --proxy-pid adds.
// Loopback only; bounded by the room count and --seconds.
#include "../common/LoadArgs.h"
#include "../common/LoadSockets.h"
#include "../common/LoadTools.h"

#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

using bench::NowUs;
using bench::NewDevice;
using bench::Usage;

// The process ids default to 0, which means that process is not measured and its part of the
// report is left out. An empty `caFile` means plain WebSockets.
struct Options {
    uint16_t port = 8080;
    int rooms = 1000;
    int seconds = 20;
    int threads = 4;
    int serverPid = 0;
    int cities = 4;
    uint16_t socketPort = 0;  // where the WebSockets go; 0: --port
    std::string caFile;       // TLS to socketPort, trusting this authority
    int proxyPid = 0;         // a proxy in between, whose CPU counts too
};

// Zero until main fixes the start of raising. Pings that arrive while it is zero are not counted,
// and each received event's send time is stored relative to it.
int64_t raiseStartUs = 0;
// Pings the clients received in each second of raising (the server's pings spread over time).
std::atomic<long> pingsPerSecond[601];

// Registers devices over keep-alive HTTP connections, several at once.
std::vector<std::string> Register(const Options& o, int count, asio::ssl::context* tls) {
    // Sized up front so that each worker writes into its own slots without a lock. The vector must
    // not grow while the workers run.
    std::vector<std::string> devices(count);
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w)
        workers.emplace_back([&, w] {
            // Adding the worker's number keeps the eight generators apart even if the random
            // device handed out the same seed twice.
            std::mt19937_64 rng(std::random_device{}() + w);
            bench::ApiConnection api(o.port, tls);
            // `fetch_add` gives each index to exactly one worker, so a slow registration holds up
            // only its own thread. A worker ends when the index it draws is `count` or more.
            for (int i; (i = next.fetch_add(1)) < count;) {
                devices[i] = NewDevice(rng);
                api.Get("init?UDID=" + devices[i], devices[i]);
            }
        });
    for (auto& t : workers) t.join();
    return devices;
}

// One instance is shared by all clients, whose frames arrive on several threads, so the mutex
// guards every field. `latencies` and `sentAt` are parallel: entry i of both belongs to the same
// event.
struct Stats {
    std::mutex mutex;
    std::vector<int64_t> latencies;  // microseconds
    std::vector<int64_t> sentAt;     // of each, microseconds since the start of raising
    long received = 0;
    long outOfOrder = 0;
};

// A client over a plain WebSocket (Base = bench::DeviceSocket) or over TLS (bench::TlsDeviceSocket).
class ClientBase {
public:
    // Lets main keep plain and TLS clients in one vector, though they are different instantiations
    // of the template below.
    virtual ~ClientBase() = default;
    virtual void Open(uint16_t port, const std::string& device, std::atomic<int>& opened) = 0;
    virtual void Pair(std::atomic<int>& paired) = 0;
    virtual void Raise(int64_t startUs, int64_t endUs) = 0;
    // Counts the events raised and doubles as the sequence number of the next one, so the first
    // event carries 0.
    long sent = 0;
    // Kept here and not in the template, so there is one pair of counters whichever socket type is
    // in use. They are atomic because clients on different threads raise them.
    static inline std::atomic<long> retries{0}, problems{0};
};

// `Base` brings the socket, its timer and `shared_from_this`, so an instance must be owned by a
// `shared_ptr` before `Pair` is called. The using-declarations are needed because names from a
// dependent base are not found unqualified.
template <class Base>
class Client : public Base, public ClientBase {
public:
    Client(asio::io_context& io, asio::ssl::context* tls, int index, bool creator, std::string city, Stats& stats)
        : Base(io, tls), index(index), creator(creator), city(std::move(city)), stats(stats) {}
    using Base::ws;
    using Base::timer;
    using Base::Send;

    void Open(uint16_t port, const std::string& device, std::atomic<int>& opened) override {
        // Beast answers pings by itself while a read is running; this callback only counts them.
        // It is set before connecting so that it is in place when the first frame comes.
        ws.control_callback([](websocket::frame_type kind, beast::string_view) {
            if (kind != websocket::frame_type::ping || raiseStartUs == 0) return;
            int64_t second = (NowUs() - raiseStartUs) / 1000000;
            // A ping 2.3 s after the start goes into slot 2. The bound is the array's size, since
            // pings can still arrive after the last second of raising.
            if (second >= 0 && second < 601) ++pingsPerSecond[second];
        });
        this->Connect(port, "/korvish/rooms", device, [&opened] { ++opened; });
    }

    // Pairing: creators create a room of their city, joiners join one at random.
    void Pair(std::atomic<int>& paired) override {
        // Set before the post, so the counter is in place before the reply to the request can
        // arrive.
        pairedCounter = &paired;
        // Main calls this from its own thread, so the request is posted to the thread that runs
        // the socket. The captured `self` keeps the client alive until then.
        asio::post(ws.get_executor(), [self = std::static_pointer_cast<Client>(this->shared_from_this())] {
            if (self->creator) self->Create();
            else self->JoinRandom();
        });
    }

    // Raising: one event a second from `startUs` (spread over the first second) until `endUs`.
    void Raise(int64_t startUs, int64_t endUs) override {
        // 7919 shares no factor with 1000000, so clients with indexes below a million get distinct
        // offsets. Client 1 starts 7.919 ms after `startUs`, client 200 at 1583800 % 1000000,
        // which is 583.8 ms.
        this->EverySecond(startUs + (index * 7919LL) % 1000000, endUs,
                    [this] { Send({{"op", "raise"}, {"code", 100}, {"content", {sent++, NowUs()}}}); });
    }

    // Set to the received number plus one after each event, so a gap is counted once: 0, 1, 3, 4
    // gives one out of order. A swap counts more: 0, 2, 1, 3 gives three.
    long expectedNext = 0;  // next sequence number from the opponent

private:
    void Create() {
        // The counter is shared by the creators of one instantiation, and a run uses only one, so
        // no two rooms of a run get the same name.
        static std::atomic<int> names{0};
        Send({{"op", "create"}, {"name", "Room" + std::to_string(names.fetch_add(1))}, {"maxPlayers", 2},
              {"playerTtlMs", 5}, {"emptyRoomTtlMs", 0}, {"props", {{"map", city}}}, {"lobbyProps", {"map"}},
              {"publishUserId", true}});
    }
    // Asks by the same "map" property that `Create` lists in `lobbyProps`, so a joiner lands with
    // some creator of its city, not necessarily the one next to it in index.
    void JoinRandom() { Send({{"op", "joinRandom"}, {"props", {{"map", city}}}, {"maxPlayers", 2}}); }
    void OnFrame(std::string_view text, const json& j, int64_t now) override {
        // `value` throws on JSON that is not an object, so such a frame gets an empty op and
        // matches no branch.
        const std::string op = j.is_object() ? j.value("op", "") : "";
        if (op == "event") {
            const auto& c = j["content"];
            long seq = c[0].get<long>();
            // The opponent stamped this time in the same process, so the one-way latency needs no
            // clocks to be matched between machines.
            int64_t at = c[1].get<int64_t>();
            std::lock_guard lock(stats.mutex);
            stats.latencies.push_back(now - at);
            stats.sentAt.push_back(at - raiseStartUs);
            ++stats.received;
            if (seq != expectedNext) ++stats.outOfOrder;
            expectedNext = seq + 1;
        } else if (op == "joinRandomFailed") {
            // Every room of this city is taken by the others: ask again a little later.
            ++retries;
            // The pause keeps a joiner from flooding the server with requests. If the wait is
            // cancelled, `ec` is set and no new request goes out.
            timer.expires_after(std::chrono::milliseconds(20));
            timer.async_wait([self = std::static_pointer_cast<Client>(this->shared_from_this())](beast::error_code ec) {
                if (!ec) self->JoinRandom();
            });
        } else if (op == "joined" && pairedCounter) {
            // Counts into whichever counter `Pair` was given: `created` for creators, `paired` for
            // joiners.
            ++*pairedCounter;
        } else if (op == "createFailed" || op == "disconnected" || op == "error") {
            // Only the first three problems among all clients are printed, so one failure shared
            // by thousands of them does not bury the figures.
            if (++ClientBase::problems <= 3) std::fprintf(stderr, "client %d: %s\n", index, std::string(text).c_str());
        }
    }

    int index;
    bool creator;
    std::string city;
    Stats& stats;
    std::atomic<int>* pairedCounter = nullptr;
};

// Selects the value at index p times the size, capped at the last, without a full sort: p 0.5 of
// 200 values takes index 100. It reorders `v`, so a vector whose order matters must be copied
// first.
int64_t Percentile(std::vector<int64_t>& v, double p) {
    if (v.empty()) return 0;
    size_t k = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

}  // namespace

// Runs in strict phases: register, open, create, join, raise, report. Memory and CPU are read at
// the borders between them, so moving a reading changes what its figure covers. Returns 2 for
// mistaken arguments and 1 if a port does not answer.
int main(int argc, char** argv) {
    Options o;
    // The option table writes through `int` pointers, so the ports are read here and narrowed into
    // `o` afterwards. A `socketPort` still 0 means the option was not given.
    int port = o.port, socketPort = 0;
    const std::vector<bench::LoadOption> table = {
        {"--port", "P", &port, nullptr, 1, 65535},
        {"--rooms", "R", &o.rooms, nullptr, 1, 9900},
        {"--seconds", "S", &o.seconds, nullptr, 1, 600},
        {"--threads", "T", &o.threads, nullptr, 1, 256},
        {"--server-pid", "PID", &o.serverPid, nullptr, 0, INT_MAX},
        {"--cities", "C", &o.cities, nullptr, 1, 1000},
        {"--socket-port", "P2", &socketPort, nullptr, 1, 65535},
        {"--tls", "CAFILE", nullptr, &o.caFile},
        {"--proxy-pid", "PID", &o.proxyPid, nullptr, 0, INT_MAX},
    };
    switch (bench::ReadLoadOptions(argc, argv, "rooms_bench", table)) {
        case bench::ArgsResult::Help: return 0;
        case bench::ArgsResult::Mistake: return 2;
        case bench::ArgsResult::Run: break;
    }
    o.port = static_cast<uint16_t>(port);
    o.socketPort = static_cast<uint16_t>(socketPort);
    o.rooms = std::clamp(o.rooms, 1, 9900);
    // The 600 second limit keeps every second printed at the end inside the 601 slots of
    // `pingsPerSecond`.
    o.seconds = std::clamp(o.seconds, 1, 600);
    int clients = 2 * o.rooms;
    // Must come before the port check and the registration, which both compare the two ports.
    if (o.socketPort == 0) o.socketPort = o.port;
    std::printf("rooms_bench: %d rooms, %d clients, %d s of events, web API port %u, WebSockets %s to port %u\n",
                o.rooms, clients, o.seconds, o.port, o.caFile.empty() ? "plain" : "over TLS", o.socketPort);
    if (!bench::SomethingListens(o.port) || (o.socketPort != o.port && !bench::SomethingListens(o.socketPort)))
        return 1;
    std::unique_ptr<asio::ssl::context> tls;
    // A null `tls` selects the plain client type below.
    if (!o.caFile.empty()) tls = bench::TlsClientContext(o.caFile);
    auto t0 = Clock::now();
    // With --tls and no other port the server itself speaks TLS: registrations go over it too.
    auto devices = Register(o, clients, tls && o.socketPort == o.port ? tls.get() : nullptr);
    std::printf("registered %d devices in %.1f s\n", clients, std::chrono::duration<double>(Clock::now() - t0).count());
    // Taken after registering and before any WebSocket opens, so the growth measured later is that
    // of the connections and their rooms. `first` is resident memory in KiB, `second` is CPU time
    // in clock ticks.
    auto base = o.serverPid ? Usage(o.serverPid) : std::pair<long, long>{0, 0};
    long proxyBaseRss = o.proxyPid ? Usage(o.proxyPid).first : 0;

    // One context per thread, each run by that thread alone, so the handlers of one client never
    // overlap.
    std::vector<std::unique_ptr<asio::io_context>> ios;
    for (int i = 0; i < o.threads; ++i) ios.push_back(std::make_unique<asio::io_context>());
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
    // Without a guard `run()` would return at once, as no client has given the contexts any work
    // yet.
    for (auto& io : ios) guards.push_back(asio::make_work_guard(*io));
    std::vector<std::thread> pool;
    for (auto& io : ios) pool.emplace_back([&io] { io->run(); });

    Stats stats;
    std::vector<std::shared_ptr<ClientBase>> all;
    std::atomic<int> opened{0}, paired{0};
    t0 = Clock::now();
    for (int i = 0; i < clients; ++i) {
        // Clients 2n and 2n+1 share a city, which gives every city as many joiners as creators.
        // With 4 cities, clients 10 and 11 belong to room 5 and so to city 2.
        int room = i / 2;
        std::string city = std::to_string(1 + room % o.cities);
        std::shared_ptr<ClientBase> c;
        if (tls) c = std::make_shared<Client<bench::TlsDeviceSocket>>(*ios[i % ios.size()], tls.get(), i, i % 2 == 0, city, stats);
        else c = std::make_shared<Client<bench::DeviceSocket>>(*ios[i % ios.size()], nullptr, i, i % 2 == 0, city, stats);
        all.push_back(c);
        c->Open(o.socketPort, devices[i], opened);
    }
    while (opened < clients) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::printf("opened %d WebSockets in %.2f s\n", clients, std::chrono::duration<double>(Clock::now() - t0).count());

    // Creators first: each creates a room of its city, as a player does whose random join
    // failed. Then the joiners find them with joinRandom by city.
    t0 = Clock::now();
    std::atomic<int> created{0};
    // One limit of 60 s covers both creating and joining. When it passes, the run goes on with the
    // rooms paired so far.
    auto deadline = Clock::now() + std::chrono::seconds(60);
    for (int i = 0; i < clients; i += 2) all[i]->Pair(created);
    while (created < o.rooms && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    double createSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    auto t1 = Clock::now();
    for (int i = 1; i < clients; i += 2) all[i]->Pair(paired);
    while (paired < o.rooms && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    double joinSeconds = std::chrono::duration<double>(Clock::now() - t1).count();
    double pairSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("created %d rooms in %.3f s (%.0f/s); %d joiners found them by joinRandom in %.3f s (%.0f/s)\n",
                created.load(), createSeconds, created / createSeconds, paired.load(), joinSeconds,
                paired / joinSeconds);
    std::printf("paired %d of %d rooms in %.3f s: %.0f rooms/s (%ld joinRandom retries)\n", paired.load(), o.rooms,
                pairSeconds, paired / pairSeconds, ClientBase::retries.load());
    // Read before the first event is raised, so the memory per connection holds nothing of the
    // relaying.
    auto afterPair = o.serverPid ? Usage(o.serverPid) : std::pair<long, long>{0, 0};
    long proxyPairedRss = o.proxyPid ? Usage(o.proxyPid).first : 0;

    // The 200 ms ahead leave time to hand every client its schedule before the first event is due.
    int64_t start = NowUs() + 200000, end = start + int64_t{o.seconds} * 1000000;
    // Set before any client raises, because `OnFrame` subtracts it from each event's send time.
    raiseStartUs = start;
    for (auto& c : all) c->Raise(start, end);
    // CPU of the server and of this tool over the seconds of raising only.
    std::this_thread::sleep_until(Clock::now() + std::chrono::microseconds(start - NowUs()));
    auto cpuStart = o.serverPid ? Usage(o.serverPid).second : 0;
    auto proxyStart = o.proxyPid ? Usage(o.proxyPid).second : 0;
    auto splitStart = o.serverPid ? bench::UserAndSystemTime(o.serverPid) : std::pair<long, long>{0, 0};
    auto selfStart = Usage(getpid()).second;
    auto wallStart = Clock::now();
    std::this_thread::sleep_until(Clock::now() + std::chrono::microseconds(end - NowUs()));
    // Read before the wait for late events, so that idle time does not dilute the CPU figures.
    auto usage = o.serverPid ? Usage(o.serverPid) : std::pair<long, long>{0, 0};
    auto splitEnd = o.serverPid ? bench::UserAndSystemTime(o.serverPid) : std::pair<long, long>{0, 0};
    auto selfEnd = Usage(getpid()).second;
    auto proxyEnd = o.proxyPid ? Usage(o.proxyPid).second : 0;
    // The measured length, since a sleep may end late; the CPU shares are divided by this and not
    // by `--seconds`.
    double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the last events arrive

    long sent = 0;
    for (auto& c : all) sent += c->sent;
    // The socket threads are still running and a late frame may yet add to the figures.
    std::lock_guard lock(stats.mutex);
    // Whatever has not arrived by the end of the 1.5 s wait counts as lost, including events
    // raised by a client that found no opponent.
    long lost = sent - stats.received;
    // A copy, because `Percentile` reorders its input and `stats.latencies` must stay in step with
    // `sentAt` for the table by second.
    auto lat = stats.latencies;
    std::printf("events: sent %ld, received %ld, lost %ld, out of order %ld\n", sent, stats.received, lost,
                stats.outOfOrder);
    std::printf("relay latency one-way: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", Percentile(lat, 0.5) / 1000.0,
                Percentile(lat, 0.99) / 1000.0, lat.empty() ? 0.0 : *std::max_element(lat.begin(), lat.end()) / 1000.0);
    // The tail second by second: where in the run the slow events were sent.
    std::vector<std::vector<int64_t>> perSecond(static_cast<size_t>(o.seconds) + 1);
    // An event sent 2.3 s into the run goes to bucket 2. The extra last bucket takes events
    // stamped at or after the end.
    for (size_t i = 0; i < stats.latencies.size(); ++i)
        perSecond[std::clamp<int64_t>(stats.sentAt[i] / 1000000, 0, o.seconds)].push_back(stats.latencies[i]);
    std::printf("p99 per second of the run (ms):");
    for (auto& v : perSecond)
        if (!v.empty()) std::printf(" %.1f", Percentile(v, 0.99) / 1000.0);
    std::printf("\n");
    std::printf("pings received per second of the run:");
    for (int i = 0; i < o.seconds; ++i) std::printf(" %ld", pingsPerSecond[i].load());
    std::printf("\n");
    // Ticks per second, which turn CPU ticks into seconds: at 100 ticks a second, 300 ticks over
    // 20 s are 15% of one core.
    long ticks = sysconf(_SC_CLK_TCK);
    std::printf("load tool: CPU %.1f%% of one core (%d threads) while raising\n",
                100.0 * static_cast<double>(selfEnd - selfStart) / static_cast<double>(ticks) / wall, o.threads);
    if (o.serverPid) {
        std::printf("server: RSS %ld KiB (%+ld KiB for %d connections: %.1f KiB each), CPU %.1f%% of one core while relaying\n",
                    usage.first, afterPair.first - base.first, clients,
                    static_cast<double>(afterPair.first - base.first) / clients,
                    100.0 * static_cast<double>(usage.second - cpuStart) / static_cast<double>(ticks) / wall);
        if (stats.received > 0) {
            // Scales the events to the time the CPU was measured over: 40000 events in a 20 s run
            // with a wall time of 20.1 s count as 40200.
            double events = static_cast<double>(stats.received) * wall / o.seconds;
            // Turns ticks into microseconds per event: 300 ticks at 100 a second are 3 s, which
            // over 40000 events is 75 us.
            auto perEvent = [&](long t) { return 1e6 * static_cast<double>(t) / static_cast<double>(ticks) / events; };
            std::printf("server: %.1f us of CPU per relayed event (%.1f us user, %.1f us system)\n",
                        perEvent(usage.second - cpuStart), perEvent(splitEnd.first - splitStart.first),
                        perEvent(splitEnd.second - splitStart.second));
        }
    }
    if (o.proxyPid && stats.received > 0) {
        double events = static_cast<double>(stats.received) * wall / o.seconds;
        double proxyTicks = static_cast<double>(proxyEnd - proxyStart);
        std::printf("proxy: RSS %+ld KiB for %d connections (%.1f KiB each), CPU %.1f%% of one core while relaying, "
                    "%.1f us per relayed event\n",
                    proxyPairedRss - proxyBaseRss, clients,
                    static_cast<double>(proxyPairedRss - proxyBaseRss) / clients,
                    100.0 * proxyTicks / static_cast<double>(ticks) / wall,
                    1e6 * proxyTicks / static_cast<double>(ticks) / events);
        if (o.serverPid)
            std::printf("server and proxy: %.1f us of CPU per relayed event\n",
                        1e6 * static_cast<double>(proxyEnd - proxyStart + usage.second - cpuStart) /
                            static_cast<double>(ticks) / events);
    }
    // The work guards still hold the contexts open, so without `stop` the joins below would never
    // return.
    for (auto& io : ios) io->stop();
    for (auto& t : pool) t.join();
    // `_Exit` does not flush stdio, so without this, figures still buffered for a pipe or file
    // would be lost.
    std::fflush(stdout);
    // Ends the process without running destructors, so the thousands of open sockets are not taken
    // down one by one. The exit code is 0 even when events were lost.
    std::_Exit(0);
}
