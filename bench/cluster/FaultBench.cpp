// cluster_fault_bench --ports P1,P2,P3 --signals DIR [--slots N] [--seconds S] [--fault-at S]
//     [--move-ms MS] [--fee F] [--prize P] [--settle-seconds S]
// A steady load of whole matches across the nodes of a cluster on loopback while something breaks
// (bench/cluster/faults does the breaking). Each of N slots plays one match after another, every
// match with two new players: White on one node creates the room, Black on another finds it by
// joinRandom, Black starts it through the web API, both play it at a pace of one move per MS (so
// a few hundred are in play at any moment), White reports it. Whatever fails is met as a player
// meets it: a refused create or join is tried on the next node, a web request that fails or
// answers 5xx is sent again with the same key to the next node, a room connection that drops or
// stays silent 15 s ends that match for the client (the cluster must settle or refund it).
//
// The fault is signalled through files in DIR: the bench writes DIR/loaded once --fault-at
// seconds of load have passed, the breaker writes DIR/fault-start before it breaks something and
// DIR/fault-end once it is done. The load goes on until --seconds and at least 5 s past
// fault-end, then the matches in play finish and every started match is checked by its players'
// coins until each is settled (paid once, or refunded) or --settle-seconds have passed. Prints
// matches started, finished and paid once, paid by the sweep, refunded, paid twice or wrong,
// lost (fees taken and never settled), refusals by reason, and the time from fault-start until
// every node's /readyz answers 200 again and until the last interrupted match was settled.
// Bounded in time; exit 1 when a match was lost or paid wrongly.
#include "../common/LoadTools.h"

#include <sys/socket.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

const char* kWhiteWins = "5501c-1011a-3301a-5010a-5500c-1411c-4501a-1110c-5101c-2411c-5200c";
constexpr int kMoves = 11;
constexpr int kReadMs = 15000;   // a room connection silent this long ends the match for the client
constexpr int kHttpMs = 5000;    // one web request

json Move(const std::string& t) { return json::array({t[0] - '0', t[1] - '0', t.substr(2, 2), t[4] == 'c' ? -90 : 90}); }

double Since(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Blocking socket calls get a deadline: a watchdog shuts a socket down once the call on it has
// waited too long, so the call returns with an error instead of hanging on a dead peer.
class Watchdog {
public:
    Watchdog() : thread([this] { Run(); }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }
    int Arm(int fd, int ms) {
        std::lock_guard lock(mutex);
        int id = ++next;
        armed[id] = {fd, Clock::now() + std::chrono::milliseconds(ms)};
        return id;
    }
    void Disarm(int id) {
        std::lock_guard lock(mutex);
        armed.erase(id);
    }

private:
    void Run() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            wake.wait_for(lock, std::chrono::milliseconds(100));
            auto now = Clock::now();
            for (auto it = armed.begin(); it != armed.end();) {
                if (it->second.second <= now) {
                    ::shutdown(it->second.first, SHUT_RDWR);
                    it = armed.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    int next = 0;
    std::map<int, std::pair<int, Clock::time_point>> armed;
    std::thread thread;
};

Watchdog* watchdog = nullptr;

struct Deadline {
    Deadline(int fd, int ms) : id(watchdog->Arm(fd, ms)) {}
    ~Deadline() { watchdog->Disarm(id); }
    int id;
};

tcp::endpoint Loopback(uint16_t port) { return {asio::ip::make_address("127.0.0.1"), port}; }

// One keep-alive HTTP connection to a node, made again after a failure.
class Http {
public:
    explicit Http(uint16_t port) : port(port) {}
    // The HTTP status and the parsed body; throws when the node cannot be reached or answer.
    std::pair<int, json> Get(const std::string& target, const std::string& device, const std::string& key = "") {
        if (!socket) {
            socket = std::make_unique<tcp::socket>(io);
            buffer.consume(buffer.size());
            socket->open(tcp::v4());
            Deadline d(socket->native_handle(), kHttpMs);
            socket->connect(Loopback(port));
        }
        try {
            Deadline d(socket->native_handle(), kHttpMs);
            bhttp::request<bhttp::empty_body> req(bhttp::verb::get, target, 11);
            req.set(bhttp::field::host, "127.0.0.1");
            if (!device.empty()) req.set("X-Korvish-Device", device);
            if (!key.empty()) req.set("Idempotency-Key", key);
            req.keep_alive(true);
            bhttp::write(*socket, req);
            bhttp::response<bhttp::string_body> res;
            bhttp::read(*socket, buffer, res);
            if (!res.keep_alive()) socket.reset();
            return {static_cast<int>(res.result_int()), json::parse(res.body(), nullptr, false)};
        } catch (...) {
            socket.reset();
            throw;
        }
    }

private:
    uint16_t port;
    asio::io_context io;
    std::unique_ptr<tcp::socket> socket;
    beast::flat_buffer buffer;
};

std::atomic<long> apiRetries{0};

// The web API over every node: a request that cannot be sent or answers 5xx goes to the next node
// with the same key, for up to `ms`.
class Api {
public:
    explicit Api(const std::vector<uint16_t>& ports) {
        for (uint16_t p : ports) nodes.push_back(std::make_unique<Http>(p));
    }
    json Call(size_t first, const std::string& target, const std::string& device, const std::string& key,
              int ms = 30000) {
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        for (size_t n = first;; ++n) {
            try {
                auto [status, body] = nodes[n % nodes.size()]->Get("/korvish/web/api/" + target, device, key);
                if (status < 500 && body.value("code", 0) < 500) return body;
            } catch (const std::exception&) {
            }
            if (Clock::now() > until) throw std::runtime_error("no node answered " + target);
            ++apiRetries;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

private:
    std::vector<std::unique_ptr<Http>> nodes;
};

struct Closed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A room-service WebSocket; every read has a deadline.
class Ws {
public:
    Ws(asio::io_context& io, uint16_t port, const std::string& device) : ws(io) {
        ws.next_layer().open(tcp::v4());
        Deadline d(ws.next_layer().native_handle(), kHttpMs);
        ws.next_layer().connect(Loopback(port));
        ws.next_layer().set_option(tcp::no_delay(true));
        ws.set_option(websocket::stream_base::decorator(
            [device](websocket::request_type& r) { r.set("X-Korvish-Device", device); }));
        ws.handshake("127.0.0.1", "/korvish/rooms");
        Until("connected", kHttpMs);
    }
    void Send(const json& j) {
        Deadline d(ws.next_layer().native_handle(), kHttpMs);
        ws.write(asio::buffer(j.dump()));
    }
    json Next(int ms) {
        auto began = Clock::now();
        Deadline d(ws.next_layer().native_handle(), ms);
        buffer.consume(buffer.size());
        try {
            ws.read(buffer);
        } catch (const std::exception& e) {
            // The watchdog's shutdown reads as the end of the stream: say what it was.
            if (Clock::now() - began >= std::chrono::milliseconds(ms))
                throw Closed("nothing arrived before the deadline");
            throw;
        }
        auto data = buffer.cdata();
        return json::parse(std::string_view(static_cast<const char*>(data.data()), data.size()), nullptr, false);
    }
    // The next frame named `op`, or one of `also` (returned as well); a frame that ends the
    // match for this client throws.
    json Until(const std::string& op, int ms = kReadMs, std::initializer_list<const char*> also = {}) {
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
            if (left <= 0) throw Closed("no " + op + " within " + std::to_string(ms) + " ms");
            json j = Next(left);
            std::string got = j.value("op", "");
            if (got == op) return j;
            for (const char* a : also)
                if (got == a) return j;
            if (got == "disconnected" || got == "playerLeft" || got == "refused" || got == "error")
                throw Closed(got + " " + j.dump());
        }
    }

private:
    websocket::stream<tcp::socket> ws;
    beast::flat_buffer buffer;
};

struct Record {
    int white = 0, black = 0;
    std::string whiteDevice, blackDevice;
    int whiteCoins = 0, blackCoins = 0;  // before the match
    bool startAnswered = false;          // startmatch answered 200
    bool startTried = false;             // startmatch sent (its fees may be taken)
    bool reported = false;               // finishmatch answered 200
    bool interrupted = false;
    std::string stage;                   // where an interrupted match stopped
    Clock::time_point at;                // when it was interrupted or given up
};

enum class Outcome { Pending, PaidOnce, Refunded, Voided, Unchanged, Wrong };

struct Checked {
    Record record;
    Outcome outcome = Outcome::Pending;
    Clock::time_point settledAt{};
};

struct Shared {
    std::vector<uint16_t> ports;
    int moveMs = 1000, fee = 30, prize = 100;
    std::atomic<bool> stopNew{false};
    std::mutex mutex;
    std::deque<Checked> records;  // every match whose start was sent; grows, never moves
    struct Refusals {
        long count = 0;
        Clock::time_point first, last;
    };
    std::map<std::string, Refusals> refusals;
    std::atomic<long> seatingGivenUp{0}, startRefused{0}, inPlay{0}, maxInPlay{0};
    void Refusal(const std::string& what) {
        std::lock_guard lock(mutex);
        Refusals& r = refusals[what];
        r.last = Clock::now();
        if (!r.count++) r.first = r.last;
    }
};

// White's and Black's coins against what they had before; Pending while both fees are held.
Outcome Classify(const Shared& s, const Record& r, int wc, int bc) {
    int dw = wc - r.whiteCoins, db = bc - r.blackCoins, f = s.fee, win = s.prize - s.fee;
    if ((dw == win && db == -f) || (dw == -f && db == win)) return Outcome::PaidOnce;
    if (dw == 0 && db == 0) return r.startAnswered ? Outcome::Refunded : Outcome::Unchanged;
    if ((dw == 0 && db == -f) || (dw == -f && db == 0)) return Outcome::Voided;
    if (dw == -f && db == -f) return Outcome::Pending;
    return Outcome::Wrong;
}

std::optional<std::pair<int, int>> Coins(Api& api, const Record& r) {
    try {
        json w = api.Call(0, "profile?UserId=" + std::to_string(r.white), r.whiteDevice, "", 5000);
        json b = api.Call(1, "profile?UserId=" + std::to_string(r.black), r.blackDevice, "", 5000);
        return std::make_pair(w["data"]["UserInfo"]["Coins"].get<int>(), b["data"]["UserInfo"]["Coins"].get<int>());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// One slot: match after match until told to stop.
void Slot(Shared& s, int slot) {
    std::mt19937_64 rng(std::random_device{}() + static_cast<unsigned>(slot));
    asio::io_context io;
    Api api(s.ports);
    size_t n = s.ports.size();
    size_t home = static_cast<size_t>(slot) % n;
    for (int match = 0; !s.stopNew; ++match) {
        Record r;
        r.whiteDevice = bench::NewDevice(rng);
        r.blackDevice = bench::NewDevice(rng);
        std::string tag = std::to_string(::getpid()) + "_" + std::to_string(slot) + "_" + std::to_string(match);
        try {
            json w = api.Call(home, "init?UDID=" + r.whiteDevice, r.whiteDevice, "");
            json b = api.Call(home + 1, "init?UDID=" + r.blackDevice, r.blackDevice, "");
            r.white = w["data"]["UserInfo"]["UserId"];
            r.whiteCoins = w["data"]["UserInfo"]["Coins"];
            r.black = b["data"]["UserInfo"]["UserId"];
            r.blackCoins = b["data"]["UserInfo"]["Coins"];
        } catch (const std::exception&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            continue;
        }
        // White creates on its node, or on the next one that takes it.
        std::unique_ptr<Ws> white, black;
        size_t wn = home;
        auto seatUntil = Clock::now() + std::chrono::seconds(30);
        while (!white && Clock::now() < seatUntil) {
            try {
                white = std::make_unique<Ws>(io, s.ports[wn % n], r.whiteDevice);
                white->Send({{"op", "create"}, {"name", "CF" + tag}, {"maxPlayers", 2}, {"playerTtlMs", 0},
                             {"props", {{"map", "2"}, {"pair", tag}}}, {"lobbyProps", {"map", "pair"}}});
                json j = white->Until("joined", kHttpMs, {"createFailed"});
                if (j.value("op", "") != "joined") {
                    s.Refusal("create: " + j.value("reason", std::string()));
                    white.reset();
                }
            } catch (const std::exception& e) {
                s.Refusal("create: connection failed");
                white.reset();
            }
            if (!white) {
                ++wn;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        }
        // Black finds it at random from another node.
        size_t bn = wn + 1;
        bool seated = false;
        while (white && !seated && Clock::now() < seatUntil) {
            try {
                if (!black) black = std::make_unique<Ws>(io, s.ports[bn % n], r.blackDevice);
                black->Send({{"op", "joinRandom"}, {"props", {{"map", "2"}, {"pair", tag}}}, {"maxPlayers", 2}});
                json j = black->Until("joined", kHttpMs, {"joinRandomFailed"});
                if (j.value("op", "") == "joined") {
                    seated = true;
                    break;
                }
                std::string reason = j.value("reason", std::string());
                s.Refusal("joinRandom: " + reason);
                if (reason.find("stopping") != std::string::npos) {
                    black.reset();
                    ++bn;
                    if (bn % n == wn % n) ++bn;
                }
            } catch (const std::exception&) {
                s.Refusal("joinRandom: connection failed");
                black.reset();
                ++bn;
                if (bn % n == wn % n) ++bn;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (seated) {
            try {
                white->Until("playerJoined", kHttpMs);
            } catch (const std::exception&) {
                seated = false;
            }
        }
        if (!seated) {
            ++s.seatingGivenUp;
            continue;  // no match was started: nothing to settle
        }
        int inPlay = ++s.inPlay;
        for (long m = s.maxInPlay; inPlay > m && !s.maxInPlay.compare_exchange_weak(m, inPlay);) {
        }
        auto finish = [&](const std::string& stage, bool interrupted) {
            --s.inPlay;
            r.interrupted = interrupted;
            r.stage = stage;
            r.at = Clock::now();
            std::lock_guard lock(s.mutex);
            s.records.push_back({r});
        };
        try {
            r.startTried = true;
            // A refused start is tried again for a while, as a player would.
            json st;
            for (auto until = Clock::now() + std::chrono::seconds(5);;) {
                st = api.Call(bn, "startmatch?UserId1=" + std::to_string(r.black) + "&UserId2=" +
                                      std::to_string(r.white) + "&CityId=2",
                              r.blackDevice, "s" + tag);
                if (st.value("code", 0) == 200 || Clock::now() > until) break;
                s.Refusal("startmatch (tried again): " + st.value("description", st.dump()));
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            if (st.value("code", 0) != 200) {
                ++s.startRefused;
                s.Refusal("startmatch (given up): " + st.value("description", st.dump()));
                finish("startmatch refused", true);
                continue;
            }
            r.startAnswered = true;
            int matchId = st["data"]["MatchId"];
            std::string moves = kWhiteWins;
            int turn = 0;
            try {
                for (; turn < kMoves; ++turn) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(s.moveMs));
                    bool whiteMoves = turn % 2 == 0;
                    Ws& mover = whiteMoves ? *white : *black;
                    Ws& other = whiteMoves ? *black : *white;
                    // Which side saw it: White's connection is on the room's node, Black's on another.
                    auto side = [&](bool isWhite, auto&& step) {
                        try {
                            step();
                        } catch (const std::exception& e) {
                            throw std::runtime_error(std::string(isWhite ? "White (room's node)" : "Black (other node)") +
                                                     ": " + e.what());
                        }
                    };
                    side(whiteMoves, [&] {
                        mover.Send({{"op", "raise"}, {"code", 5}, {"content", Move(moves.substr(turn * 6, 5))}, {"to", "others"}});
                    });
                    side(!whiteMoves, [&] { other.Until("event"); });
                    side(whiteMoves, [&] { mover.Send({{"op", "raise"}, {"code", 6}, {"content", json::array()}, {"to", "all"}}); });
                    side(!whiteMoves, [&] { other.Until("event"); });
                    side(whiteMoves, [&] { mover.Until("event"); });
                }
            } catch (const std::exception& e) {
                finish("move " + std::to_string(turn + 1) + ": " + e.what(), true);
                continue;
            }
            std::string report = "finishmatch?MatchId=" + std::to_string(matchId) + "&Winner=" + std::to_string(r.white);
            auto until = Clock::now() + std::chrono::seconds(30);
            for (;;) {
                json f = api.Call(wn, report, r.whiteDevice, "f" + tag);
                if (f.value("code", 0) == 200) break;
                if (Clock::now() > until) throw std::runtime_error("finishmatch: " + f.dump());
                ++apiRetries;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            r.reported = true;
            try {
                white->Send({{"op", "leave"}});
                black->Send({{"op", "leave"}});
            } catch (const std::exception&) {
            }
            finish("", false);
        } catch (const std::exception& e) {
            finish(e.what(), true);
        }
    }
}

// Checks the unsettled matches (only the interrupted ones while the load runs) by their players'
// coins, eight at a time; true while any checked one is still unsettled.
bool CheckPending(Shared& s, bool onlyInterrupted) {
    std::vector<Checked*> todo;
    {
        std::lock_guard lock(s.mutex);
        for (Checked& c : s.records)
            if (c.outcome == Outcome::Pending && (!onlyInterrupted || c.record.interrupted)) todo.push_back(&c);
    }
    std::atomic<size_t> next{0};
    std::atomic<bool> pending{false};
    std::vector<std::thread> checkers;
    for (int t = 0; t < 8; ++t)
        checkers.emplace_back([&] {
            Api api(s.ports);
            for (size_t i; (i = next++) < todo.size();) {
                auto coins = Coins(api, todo[i]->record);
                Outcome o = coins ? Classify(s, todo[i]->record, coins->first, coins->second) : Outcome::Pending;
                std::lock_guard lock(s.mutex);
                todo[i]->outcome = o;
                if (o == Outcome::Pending) pending = true;
                else todo[i]->settledAt = Clock::now();
            }
        });
    for (auto& c : checkers) c.join();
    return pending;
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

int Ready(uint16_t port) {
    try {
        Http h(port);
        return h.Get("/readyz", "").first;
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

int main(int argc, char** argv) {
    Shared s;
    std::string signals;
    int slots = 300;
    double seconds = 60, faultAt = 15, settleSeconds = 150;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i], v = argv[i + 1];
        if (k == "--ports") {
            std::stringstream in(v);
            for (std::string p; std::getline(in, p, ',');) s.ports.push_back(static_cast<uint16_t>(std::atoi(p.c_str())));
        } else if (k == "--signals") signals = v;
        else if (k == "--slots") slots = std::clamp(std::atoi(v.c_str()), 1, 2000);
        else if (k == "--seconds") seconds = std::clamp(std::atof(v.c_str()), 1.0, 3600.0);
        else if (k == "--fault-at") faultAt = std::clamp(std::atof(v.c_str()), 0.0, 3600.0);
        else if (k == "--move-ms") s.moveMs = std::clamp(std::atoi(v.c_str()), 0, 30000);
        else if (k == "--fee") s.fee = std::atoi(v.c_str());
        else if (k == "--prize") s.prize = std::atoi(v.c_str());
        else if (k == "--settle-seconds") settleSeconds = std::clamp(std::atof(v.c_str()), 1.0, 3600.0);
    }
    if (s.ports.size() < 2 || signals.empty()) {
        std::fprintf(stderr, "usage: cluster_fault_bench --ports P1,P2[,P3] --signals DIR [--slots N] [--seconds S] "
                             "[--fault-at S] [--move-ms MS] [--fee F] [--prize P] [--settle-seconds S]\n");
        return 2;
    }
    Watchdog dog;
    watchdog = &dog;
    std::printf("cluster_fault_bench: %d slots across %zu nodes, a move each %d ms, fault at %.0f s\n", slots,
                s.ports.size(), s.moveMs, faultAt);
    std::fflush(stdout);
    auto t0 = Clock::now();
    std::vector<std::thread> pool;
    for (int i = 0; i < slots; ++i) pool.emplace_back([&s, i] { Slot(s, i); });
    // Interrupted matches are checked as the load goes, so that the time they take to be settled
    // is seen as it happens.
    std::atomic<bool> monitoring{true};
    std::thread monitor([&] {
        while (monitoring) {
            CheckPending(s, true);
            for (int i = 0; i < 10 && monitoring; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    // The fault, as the breaker signals it; every node's readiness from then on.
    Clock::time_point faultStart{}, faultEnd{};
    std::vector<Clock::time_point> unreadyLast(s.ports.size()), readyAgain(s.ports.size());
    std::vector<bool> everUnready(s.ports.size(), false);
    long inPlayAtFault = 0;
    bool loaded = false;
    for (;;) {
        auto now = Clock::now();
        if (!loaded && Since(t0, now) >= faultAt) {
            std::ofstream(signals + "/loaded") << "loaded\n";
            loaded = true;
            std::printf("loaded after %.1f s: %ld matches in play\n", Since(t0, now), s.inPlay.load());
            std::fflush(stdout);
        }
        if (faultStart == Clock::time_point{} && Exists(signals + "/fault-start")) {
            faultStart = now;
            inPlayAtFault = s.inPlay;
        }
        if (faultStart != Clock::time_point{}) {
            for (size_t p = 0; p < s.ports.size(); ++p) {
                if (Ready(s.ports[p]) != 200) {
                    everUnready[p] = true;
                    unreadyLast[p] = Clock::now();
                    readyAgain[p] = {};
                } else if (everUnready[p] && readyAgain[p] == Clock::time_point{}) {
                    readyAgain[p] = Clock::now();
                }
            }
        }
        if (faultEnd == Clock::time_point{} && Exists(signals + "/fault-end")) faultEnd = now;
        if (Since(t0, now) >= seconds && faultEnd != Clock::time_point{} && Since(faultEnd, now) >= 5) break;
        if (Since(t0, now) >= 3600) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    s.stopNew = true;
    auto loadEnd = Clock::now();
    for (auto& t : pool) t.join();
    auto playEnd = Clock::now();

    // Every started match, checked by its players' coins until settled.
    monitoring = false;
    monitor.join();
    auto settleUntil = Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(settleSeconds * 1000));
    while (CheckPending(s, false) && Clock::now() < settleUntil) std::this_thread::sleep_for(std::chrono::seconds(1));
    std::vector<Record> recs;
    std::vector<Outcome> outcome;
    std::vector<Clock::time_point> settledAt;
    for (const Checked& c : s.records) {
        recs.push_back(c.record);
        outcome.push_back(c.outcome);
        settledAt.push_back(c.settledAt);
    }

    long started = 0, reportedPaid = 0, sweepPaid = 0, refunded = 0, voided = 0, wrong = 0, lost = 0, interrupted = 0,
         startUnanswered = 0;
    Clock::time_point lastSettled = faultStart;
    std::map<std::string, Clock::time_point> lastBy;  // the last settled of each outcome
    for (size_t i = 0; i < recs.size(); ++i) {
        const Record& r = recs[i];
        if (!r.startTried) continue;
        if (outcome[i] == Outcome::Unchanged) {
            ++startUnanswered;  // refused before any fee was taken
            continue;
        }
        ++started;
        interrupted += r.interrupted;
        switch (outcome[i]) {
            case Outcome::PaidOnce: ++(r.reported ? reportedPaid : sweepPaid); break;
            case Outcome::Refunded: ++refunded; break;
            case Outcome::Voided: ++voided; break;
            case Outcome::Wrong: ++wrong; break;
            case Outcome::Pending: ++lost; break;
            case Outcome::Unchanged: break;
        }
        if (outcome[i] == Outcome::Wrong || outcome[i] == Outcome::Pending) {
            if (wrong + lost <= 5)
                std::fprintf(stderr, "match of %d/%d %s: %s (interrupted at: %s)\n", r.white, r.black,
                             outcome[i] == Outcome::Wrong ? "paid wrong" : "never settled",
                             r.reported ? "reported" : "not reported", r.stage.c_str());
        }
        if (r.interrupted && outcome[i] != Outcome::Pending) {
            lastSettled = std::max(lastSettled, settledAt[i]);
            const char* name = outcome[i] == Outcome::PaidOnce ? "paid" : outcome[i] == Outcome::Refunded ? "refunded" : "other";
            lastBy[name] = std::max(lastBy[name], settledAt[i]);
        }
    }
    // Why interrupted matches stopped, numbers left out so that alike causes count together.
    std::map<std::string, long> causes;
    double firstCut = 1e9, lastCut = -1e9;
    for (const Record& r : recs)
        if (r.interrupted) {
            firstCut = std::min(firstCut, Since(faultStart, r.at));
            lastCut = std::max(lastCut, Since(faultStart, r.at));
            std::string cause;
            size_t colon = r.stage.find(':');
            cause = r.stage.substr(0, colon);
            for (char c : r.stage.substr(cause.size(), 160))
                if (!std::isdigit(static_cast<unsigned char>(c))) cause += c;
            ++causes[cause];
        }
    std::printf("load %.1f s, matches in play at the fault %ld (most at once %ld), fault lasted %.1f s, "
                "matches in play finished %.1f s after the load stopped\n",
                Since(t0, loadEnd), inPlayAtFault, s.maxInPlay.load(),
                faultStart == Clock::time_point{} ? 0.0 : Since(faultStart, faultEnd), Since(loadEnd, playEnd));
    std::printf("matches started %ld: finished and paid once %ld, interrupted %ld (paid by the sweep %ld, refunded "
                "%ld, voided with one fee back %ld), paid twice or wrong %ld, lost %ld\n",
                started, reportedPaid, interrupted, sweepPaid, refunded, voided, wrong, lost);
    std::printf("starts refused before any fee %ld, seatings given up %ld, web requests sent again %ld\n",
                startUnanswered, s.seatingGivenUp.load(), apiRetries.load());
    if (interrupted)
        std::printf("  interruptions seen by the clients from %+.1f s to %+.1f s of the fault's start (a silent "
                    "connection is given up after %d s)\n",
                    firstCut, lastCut, kReadMs / 1000);
    for (auto& [cause, count] : causes) std::printf("  interrupted %ld: %s\n", count, cause.c_str());
    auto at = [&](Clock::time_point t) { return faultStart == Clock::time_point{} ? Since(t0, t) : Since(faultStart, t); };
    for (auto& [what, r] : s.refusals)
        std::printf("  refused %s: %ld, from %+.1f s to %+.1f s of the fault's start\n", what.c_str(), r.count,
                    at(r.first), at(r.last));
    for (size_t p = 0; p < s.ports.size(); ++p) {
        if (!everUnready[p]) std::printf("node :%u: /readyz 200 throughout\n", s.ports[p]);
        else if (readyAgain[p] == Clock::time_point{}) std::printf("node :%u: /readyz not 200 at the end\n", s.ports[p]);
        else
            std::printf("node :%u: /readyz 200 again %.2f s after the fault began\n", s.ports[p],
                        Since(faultStart, readyAgain[p]));
    }
    if (interrupted)
    {
        std::printf("last interrupted match settled %.1f s after the fault began (", Since(faultStart, lastSettled));
        const char* sep = "";
        for (auto& [name, t] : lastBy) {
            std::printf("%slast %s %.1f s", sep, name.c_str(), Since(faultStart, t));
            sep = ", ";
        }
        std::printf(")\n");
    }
    bool ok = wrong == 0 && lost == 0;
    std::printf("%s\n", ok ? "nothing lost, nothing paid twice" : "FAULT: a match lost or paid wrongly");
    std::fflush(stdout);
    return ok ? 0 : 1;
}
