// push_bench: N devices in pairs of friends against a korvish-server on loopback. Registers the
// devices and the friendships through the web API, opens N push connections and stores each
// device's token as its push id, then every device sends its friend one invitation a second for
// the measured time; the friend acknowledges each. Prints the delivery latency from send to
// message (p50/p99/max; the message id carries the send time), and the server's resident memory
// per connected device and CPU (from /proc of --server-pid). Loopback only; bounded by --devices
// (at most 9,900) and --seconds.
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

struct Options {
    uint16_t port = 8080;
    int devices = 9800;
    int seconds = 20;
    int threads = 4;
    int serverPid = 0;
};

// One keep-alive HTTP connection to the web API.
using Api = bench::ApiConnection;

// The credential is made first, the web API's init call supplies `user`, and the push connection
// fills in `token`. Each Client keeps a reference to its entry, so the vector must not be resized
// once clients exist.
struct Device {
    std::string credential;
    int user = 0;
    std::string token;
};

// Runs `work(i, api)` for i in [0, count) on eight workers, each with its own connection.
template <class Work>
void Parallel(uint16_t port, int count, Work work) {
    // Workers draw indexes from one counter, so each index runs exactly once, on whichever worker
    // is free. Calls of `work` overlap in time and must write only to what belongs to their own
    // index.
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w)
        workers.emplace_back([&] {
            // An ApiConnection blocks on each request and reuses one buffer, so it cannot be
            // shared between workers.
            Api api(port);
            for (int i; (i = next.fetch_add(1)) < count;) work(i, api);
        });
    for (auto& t : workers) t.join();
}

// Filled by clients on several io threads; `mutex` guards every field.
struct Stats {
    std::mutex mutex;
    std::vector<int64_t> latencies;  // microseconds, send -> message
    long received = 0, refused = 0;
};

// Must be owned by a shared_ptr, because Connect calls shared_from_this. One thread runs each
// io_context, so a client's handlers never overlap and only `stats` needs a lock.
class Client : public bench::DeviceSocket {
public:
    Client(asio::io_context& io, Device& device, Stats& stats) : bench::DeviceSocket(io), device(device), stats(stats) {}

    void Open(uint16_t port, std::atomic<int>& opened) {
        // The callback runs after the upgrade and before the first read, so `opened` is set before
        // a token frame can reach OnFrame.
        Connect(port, "/korvish/push", device.credential, [this, &opened] { this->opened = &opened; });
    }

    // One invitation a second to `friendUser` from `startUs` until `endUs`.
    void Invite(int friendUser, int64_t startUs, int64_t endUs) {
        this->friendUser = friendUser;
        // Offsets the first send by user id so that devices don't all send at once: user 1 starts
        // 7.919 ms after `startUs`, user 127 (1005713 % 1000000) 5.713 ms after it. The offset
        // stays below one second, so each device still has one due time in every second of the
        // run.
        EverySecond(startUs + (device.user * 7919LL) % 1000000, endUs, [this] { SendInvitation(); });
    }

    long sent = 0;

private:
    void OnFrame(std::string_view text, const json& j, int64_t now) override {
        // A frame that is not a JSON object leaves `op` empty and is ignored.
        const std::string op = j.is_object() ? j.value("op", "") : "";
        if (op == "token" && opened) {
            // The token is written before the count rises: main reads the tokens once the count is
            // complete. Clearing `opened` makes a later token frame leave both alone.
            device.token = j.value("token", "");
            ++*opened;
            opened = nullptr;
        } else if (op == "message") {
            const std::string id = j.value("messageId", "");
            Send({{"op", "ack"}, {"messageId", id}});
            // For "12_345678" this parses from index 3 and gives 345678. Sender and receiver live
            // in one process, so both times come from the same steady clock; `now` was taken
            // before the JSON was parsed.
            int64_t at = std::atoll(id.c_str() + id.find('_') + 1);
            std::lock_guard lock(stats.mutex);
            stats.latencies.push_back(now - at);
            ++stats.received;
        } else if (op == "refused" || op == "error" || op == "disconnected") {
            std::lock_guard lock(stats.mutex);
            // Every refusal is counted, but only the first four are printed.
            if (++stats.refused < 5) std::fprintf(stderr, "device %d: %s\n", device.user, std::string(text).c_str());
        }
    }
    void SendInvitation() {
        const std::string me = std::to_string(device.user), to = std::to_string(friendUser);
        // The message id carries the send time: the receiver measures the latency from it.
        Send({{"op", "send"},
              {"messageId", me + "_" + std::to_string(NowUs())},
              {"data",
               {{"receiver", to}, {"type", "playRequest"}, {"userID", me}, {"alias", "bench"}, {"avatarID", "1"},
                {"cityID", "4"}, {"receiverUserID", to}}}});
        // Counts invitations handed to the write queue, not finished writes.
        ++sent;
    }

    Device& device;
    Stats& stats;
    std::atomic<int>* opened = nullptr;
    int friendUser = 0;
};

// Reorders `v`: nth_element places only the k-th smallest value, which is cheaper than a full
// sort. Five values with p = 0.5 give k = 2, the middle one; the min keeps p = 1 inside the range,
// and an empty vector gives 0.
int64_t Percentile(std::vector<int64_t>& v, double p) {
    if (v.empty()) return 0;
    size_t k = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    // The option table writes through int pointers, so the port is read as an int and narrowed
    // after its range check.
    int port = o.port;
    const std::vector<bench::LoadOption> table = {
        {"--port", "P", &port, nullptr, 1, 65535},
        {"--devices", "N", &o.devices, nullptr, 2, 9900},
        {"--seconds", "S", &o.seconds, nullptr, 1, 600},
        {"--threads", "T", &o.threads, nullptr, 1, 256},
        {"--server-pid", "PID", &o.serverPid, nullptr, 0, INT_MAX},
    };
    switch (bench::ReadLoadOptions(argc, argv, "push_bench", table)) {
        case bench::ArgsResult::Help: return 0;
        case bench::ArgsResult::Mistake: return 2;
        case bench::ArgsResult::Run: break;
    }
    o.port = static_cast<uint16_t>(port);
    // Rounds an odd count down, 7 to 6, since every device needs a partner.
    o.devices = std::clamp(o.devices / 2 * 2, 2, 9900);
    o.seconds = std::clamp(o.seconds, 1, 600);
    std::printf("push_bench: %d devices in %d pairs of friends, %d s of invitations, port %u\n", o.devices,
                o.devices / 2, o.seconds, o.port);
    if (!bench::SomethingListens(o.port)) return 1;
    auto t0 = Clock::now();
    std::vector<Device> devices(o.devices);
    // One generator for all credentials: generators seeded apart may still repeat each other.
    std::mt19937_64 rng((uint64_t{std::random_device{}()} << 32) ^ std::random_device{}());
    for (auto& d : devices) d.credential = NewDevice(rng);
    // Parallel returns only after its workers have joined, so all user ids are known before the
    // friendships are made.
    Parallel(o.port, o.devices, [&](int i, Api& api) {
        devices[i].user = api.Get("init?UDID=" + devices[i].credential, devices[i].credential)["UserInfo"]["UserId"];
    });
    // Pairs 2k and 2k+1 become friends.
    Parallel(o.port, o.devices / 2, [&](int k, Api& api) {
        Device& a = devices[2 * k];
        Device& b = devices[2 * k + 1];
        api.Get("friendrequest?UserId1=" + std::to_string(a.user) + "&UserId2=" + std::to_string(b.user), a.credential);
        // The friendship's id comes from the second device's own list, where the request is found
        // by the first one's user id.
        const json list = api.Get("friends?UserId=" + std::to_string(b.user), b.credential);
        for (const auto& f : list["List"])
            if (f["UserId"] == a.user)
                api.Get("respondfriendshiprequest?FriendshipId=" + std::to_string(f["FriendshipId"].get<int>()) +
                            "&State=1",
                        b.credential);
    });
    std::printf("registered %d devices and %d friendships in %.1f s\n", o.devices, o.devices / 2,
                std::chrono::duration<double>(Clock::now() - t0).count());
    // Taken after registration, so the later difference leaves out memory the server gained while
    // registering.
    auto base = o.serverPid ? Usage(o.serverPid) : std::pair<long, long>{0, 0};

    std::vector<std::unique_ptr<asio::io_context>> ios;
    for (int i = 0; i < o.threads; ++i) ios.push_back(std::make_unique<asio::io_context>());
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
    // Without the guards run() would return at once, as the threads start before any client has
    // work.
    for (auto& io : ios) guards.push_back(asio::make_work_guard(*io));
    std::vector<std::thread> pool;
    for (auto& io : ios) pool.emplace_back([&io] { io->run(); });

    Stats stats;
    std::vector<std::shared_ptr<Client>> all;
    std::atomic<int> opened{0};
    t0 = Clock::now();
    for (int i = 0; i < o.devices; ++i) {
        auto c = std::make_shared<Client>(*ios[i % ios.size()], devices[i], stats);
        all.push_back(c);
        // The TCP connect blocks this loop, one device after another; the upgrade then completes
        // on the pool threads.
        c->Open(o.port, opened);
    }
    auto openDeadline = Clock::now() + std::chrono::seconds(120);
    while (opened < o.devices && Clock::now() < openDeadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (opened < o.devices) {
        std::fprintf(stderr, "only %d of %d connections got a token\n", opened.load(), o.devices);
        return 1;
    }
    std::printf("opened %d push connections in %.2f s\n", o.devices,
                std::chrono::duration<double>(Clock::now() - t0).count());
    auto connectedUsage = o.serverPid ? Usage(o.serverPid) : std::pair<long, long>{0, 0};
    Parallel(o.port, o.devices, [&](int i, Api& api) {
        api.Get("setfirebaseid?UserId=" + std::to_string(devices[i].user) + "&Firebaseid=" + devices[i].token,
                devices[i].credential);
    });

    // The 200 ms lead leaves time to hand every client its schedule before sending begins.
    int64_t start = NowUs() + 200000, end = start + int64_t{o.seconds} * 1000000;
    // i ^ 1 swaps the members of a pair: 4 gives 5, and 5 gives 4.
    for (int i = 0; i < o.devices; ++i) all[i]->Invite(devices[i ^ 1].user, start, end);
    auto cpuStart = o.serverPid ? Usage(o.serverPid).second : 0;
    auto wallStart = Clock::now();
    // Waits 1.5 s past the end so that the last invitations can still arrive. The CPU share is
    // averaged over this whole span, about 21.7 s for a 20 s run.
    std::this_thread::sleep_until(Clock::now() + std::chrono::microseconds(end - NowUs() + 1500000));
    auto usage = o.serverPid ? Usage(o.serverPid) : std::pair<long, long>{0, 0};
    double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();

    long sent = 0;
    for (auto& c : all) sent += c->sent;
    std::lock_guard lock(stats.mutex);
    // A copy, because Percentile reorders what it is given.
    auto lat = stats.latencies;
    std::printf("invitations: sent %ld, delivered %ld, refused or failed %ld\n", sent, stats.received, stats.refused);
    std::printf("send -> message latency: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", Percentile(lat, 0.5) / 1000.0,
                Percentile(lat, 0.99) / 1000.0, lat.empty() ? 0.0 : *std::max_element(lat.begin(), lat.end()) / 1000.0);
    if (o.serverPid) {
        // /proc counts CPU time in these ticks. At 100 a second, 434 ticks over 21.7 s are 20% of
        // one core; a server busy on several cores can exceed 100%.
        long ticks = sysconf(_SC_CLK_TCK);
        std::printf("server: RSS %ld KiB (%+ld KiB for %d connections: %.1f KiB each), CPU %.1f%% of one core while sending\n",
                    usage.first, connectedUsage.first - base.first, o.devices,
                    static_cast<double>(connectedUsage.first - base.first) / o.devices,
                    100.0 * static_cast<double>(usage.second - cpuStart) / static_cast<double>(ticks) / wall);
    }
    for (auto& io : ios) io->stop();
    for (auto& t : pool) t.join();
    // _Exit flushes no stdio buffers and runs no destructors, so the printed figures must be
    // flushed first.
    std::fflush(stdout);
    std::_Exit(0);
}
