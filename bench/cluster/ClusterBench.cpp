// cluster_bench --a PORT --b PORT [--matches N] [--threads T]: N matches held open at once across
// two nodes of a cluster on loopback. White registers and connects on node A and creates a match
// room; Black registers on node B and finds it by joinRandom; the match is started through one
// node (a share of starts repeated with the same key), played to White's five in a row with
// every move relayed across the nodes, and reported on the other node (a share of reports
// repeated with the same key, some sent again with a new key). Prints matches per second,
// cross-node relay latency, and checks every match paid once by the players' coins. Then the two
// players of each match befriend each other and exchange invitations and answers over their push
// channels (White's on A, Black's on B): send-to-message latency across the nodes, each message
// received once. Bounded by N; stops by itself (exit 1 when a check fails).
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
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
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

using bench::NewDevice;

// Eleven moves of five characters, joined by dashes. White makes the first and then each second
// one, so White has six of them and Black five.
const char* kWhiteWins = "5501c-1011a-3301a-5010a-5500c-1411c-4501a-1110c-5101c-2411c-5200c";

// Builds the move's array from fixed character positions: "5501c" gives [5, 5, "01", -90] and
// "1011a" gives [1, 0, "11", 90]. Any last letter other than c means 90.
json Move(const std::string& t) { return json::array({t[0] - '0', t[1] - '0', t.substr(2, 2), t[4] == 'c' ? -90 : 90}); }

// One keep-alive HTTP connection to a node.
class Http {
public:
    explicit Http(uint16_t port) : socket(io) { socket.connect({asio::ip::make_address("127.0.0.1"), port}); }
    // Blocks until the whole reply is in. The idempotency header is sent only for a non-empty key,
    // and the HTTP status is not looked at: callers judge by `code` in the body. A body that is
    // not JSON comes back as a discarded value, on which value() or a lookup by name throws, and
    // the worker's catch counts that as a failure.
    json Get(const std::string& target, const std::string& device, const std::string& key = "") {
        bhttp::request<bhttp::empty_body> req(bhttp::verb::get, "/korvish/web/api/" + target, 11);
        req.set(bhttp::field::host, "127.0.0.1");
        req.set("X-Korvish-Device", device);
        if (!key.empty()) req.set("Idempotency-Key", key);
        req.keep_alive(true);
        bhttp::write(socket, req);
        bhttp::response<bhttp::string_body> res;
        // The buffer belongs to the connection, not to the call, since a read may take in bytes
        // beyond the end of this response.
        bhttp::read(socket, buffer, res);
        return json::parse(res.body(), nullptr, false);
    }

private:
    // Declared before the socket, which is built from it and must be destroyed first.
    asio::io_context io;
    tcp::socket socket;
    beast::flat_buffer buffer;
};

// A blocking WebSocket client for one thread. Nothing reads in the background: frames wait in the
// connection until Next or Until asks, so the order of those calls decides which frame answers
// which step.
class Ws {
public:
    // The room service (first frame "connected") or the push channel (first frame "token").
    Ws(asio::io_context& io, uint16_t port, const std::string& device, const char* path = "/korvish/rooms",
       const char* hello = "connected")
        : ws(io) {
        ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
        ws.next_layer().set_option(tcp::no_delay(true));
        // The device header travels in the upgrade request, so the decorator has to be set before
        // the handshake.
        ws.set_option(websocket::stream_base::decorator(
            [device](websocket::request_type& r) { r.set("X-Korvish-Device", device); }));
        ws.handshake("127.0.0.1", path);
        first = Until(hello);
    }
    // The greeting frame, kept because the push channel delivers its token in it.
    json first;
    void Send(const json& j) { ws.write(asio::buffer(j.dump())); }
    json Next() {
        // Reading appends to the buffer, so the previous frame is dropped first; otherwise two
        // frames would be parsed as one text.
        buffer.consume(buffer.size());
        ws.read(buffer);
        auto d = buffer.cdata();
        return json::parse(std::string_view(static_cast<const char*>(d.data()), d.size()), nullptr, false);
    }
    // Reads on until a frame with this op comes, and discards the others on the way. A caller that
    // must notice an unexpected frame has to use Next instead.
    json Until(const std::string& op) {
        for (;;) {
            json j = Next();
            if (j.value("op", "") == op) return j;
            // Without this, a refusal would be skipped like any other frame and the wait would go
            // on for an answer that was turned down.
            if (j.value("op", "") == "refused" || j.value("op", "") == "error")
                throw std::runtime_error("unexpected " + j.dump());
        }
    }

private:
    websocket::stream<tcp::socket> ws;
    beast::flat_buffer buffer;
};

// Filled in by the worker that owns the match; the id stays 0 until the node has answered init.
struct Player {
    std::string device;
    int id = 0;
};

constexpr int kPushRounds = 5;  // invitations and answers per pair of players

// The payload of one push message, with both ids written as strings. Only a playRequest names a
// city; any other type carries a response.
json PushData(const std::string& type, const Player& from, const Player& to) {
    json d = {{"receiver", std::to_string(to.id)}, {"type", type},     {"userID", std::to_string(from.id)},
              {"alias", "Bench"},                  {"avatarID", "1"}, {"receiverUserID", std::to_string(to.id)}};
    if (type == "playRequest") d["cityID"] = "2";
    else d["response"] = "True";
    return d;
}

// Befriends the two, opens White's channel on A and Black's on B with their tokens stored, then
// each sends the other kPushRounds messages; the latency of each, send to message, is added.
void PushRounds(asio::io_context& io, uint16_t portA, uint16_t portB, Http& httpA, Http& httpB, const Player& wp,
                const Player& bp, int m, std::vector<int64_t>& out) {
    json r = httpA.Get("friendrequest?UserId1=" + std::to_string(wp.id) + "&UserId2=" + std::to_string(bp.id),
                       wp.device, "fr" + std::to_string(m));
    if (r.value("code", 0) != 200) throw std::runtime_error("friendrequest: " + r.dump());
    // Black looks the friendship up by White's id in its own list, read through node B although
    // the request was made on A. It stays 0 if White is not listed.
    int friendship = 0;
    json list = httpB.Get("friends?UserId=" + std::to_string(bp.id), bp.device)["data"]["List"];
    for (const auto& f : list)
        if (f["UserId"] == wp.id) friendship = f["FriendshipId"];
    r = httpB.Get("respondfriendshiprequest?FriendshipId=" + std::to_string(friendship) + "&State=1", bp.device,
                  "ok" + std::to_string(m));
    if (r.value("code", 0) != 200) throw std::runtime_error("respondfriendshiprequest: " + r.dump());
    // These channels live only for this call, so each pair opens its own two and they close on
    // return. The constructor has already waited for the token frame, so `first` can be used at
    // once.
    Ws pw(io, portA, wp.device, "/korvish/push", "token"), pb(io, portB, bp.device, "/korvish/push", "token");
    httpA.Get("setfirebaseid?UserId=" + std::to_string(wp.id) + "&Firebaseid=" + pw.first["token"].get<std::string>(),
              wp.device, "pw" + std::to_string(m));
    httpB.Get("setfirebaseid?UserId=" + std::to_string(bp.id) + "&Firebaseid=" + pb.first["token"].get<std::string>(),
              bp.device, "pb" + std::to_string(m));
    // Ten messages for five rounds: even k is White's invitation to Black, odd k is Black's
    // answer. For match 12 the fourth message has the id "p12_3".
    for (int k = 0; k < 2 * kPushRounds; ++k) {
        bool invite = k % 2 == 0;
        Ws& from = invite ? pw : pb;
        Ws& to = invite ? pb : pw;
        std::string id = "p" + std::to_string(m) + "_" + std::to_string(k);
        auto sent = Clock::now();
        from.Send({{"op", "send"},
                   {"messageId", id},
                   {"data", invite ? PushData("playRequest", wp, bp) : PushData("playResponse", bp, wp)}});
        json got = to.Until("message");
        auto at = Clock::now();
        // Also catches a duplicate between rounds: if p0_0 reached Black twice, the second copy
        // would be read at k = 2, where p0_2 is expected.
        if (got["messageId"] != id) throw std::runtime_error("push: got " + got.dump() + " for " + id);
        to.Send({{"op", "ack"}, {"messageId", id}});
        // Takes the sender's confirmation off its channel. The last one, left unread, would be met
        // by the ping check below in place of the pong.
        from.Until("sent");
        out.push_back(std::chrono::duration_cast<std::chrono::microseconds>(at - sent).count());
    }
    // Nothing came twice: the next frame on each answers a ping.
    for (Ws* c : {&pw, &pb}) {
        c->Send({{"op", "ping"}});
        // Next and not Until, because Until would silently skip the very duplicate this looks for.
        json next = c->Next();
        if (next.value("op", "") != "pong") throw std::runtime_error("push: after the rounds came " + next.dump());
    }
}

// Takes a copy because nth_element reorders it. The index is p times the size, rounded down and
// held to the last element: 11 values at 0.5 give index 5, the sixth smallest, and 50 values at
// 0.99 give index 49, the largest.
int64_t Percentile(std::vector<int64_t> v, double p) {
    if (v.empty()) return 0;
    size_t k = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

}  // namespace

int main(int argc, char** argv) {
    uint16_t portA = 0, portB = 0;
    int matches = 1000, threads = 8;
    // Arguments are read as name and value pairs; an unknown name or a last name without a value
    // is ignored. Port 0 counts as not given.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i];
        int v = std::atoi(argv[i + 1]);
        if (k == "--a") portA = static_cast<uint16_t>(v);
        else if (k == "--b") portB = static_cast<uint16_t>(v);
        else if (k == "--matches") matches = std::clamp(v, 1, 5000);
        else if (k == "--threads") threads = std::clamp(v, 1, 64);
    }
    if (!portA || !portB) {
        std::fprintf(stderr, "usage: cluster_bench --a PORT --b PORT [--matches N] [--threads T]\n");
        return 2;
    }
    std::printf("cluster_bench: %d matches at once (%d clients) across nodes :%u and :%u, %d threads\n", matches,
                2 * matches, portA, portB, threads);
    // Sized before the threads start and never resized, so each worker can write the players of
    // its own matches without a lock.
    std::vector<Player> whites(matches), blacks(matches);
    std::atomic<long> failures{0}, repeats{0}, retries{0}, doubleReports{0};
    // Guards both latency lists and matchesDone while the workers run.
    std::mutex latMutex;
    std::vector<int64_t> latencies, pushLatencies;
    // The workers count the matches they have connected in `opened`, and the main thread sets `go`
    // once all are in or something has failed. `finished` counts only matches played and reported
    // to the end.
    std::atomic<int> opened{0}, finished{0};
    Clock::time_point playStart, matchesDone;
    std::atomic<bool> go{false};

    auto t0 = Clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            std::mt19937_64 rng(std::random_device{}() + t);
            // One per worker and never run: the sockets use it only for blocking calls.
            asio::io_context io;
            Http httpA(portA), httpB(portB);
            std::vector<int> mine;
            // Deals the matches out in strides: with 8 threads, thread 3 takes 3, 11, 19 and so
            // on. With more threads than matches some get none. From here on, i is a position in
            // `mine`, `w` and `b`, while m is the match number.
            for (int m = t; m < matches; m += threads) mine.push_back(m);
            std::vector<std::unique_ptr<Ws>> w, b;
            try {
                for (int m : mine) {
                    whites[m].device = NewDevice(rng);
                    blacks[m].device = NewDevice(rng);
                    whites[m].id = httpA.Get("init?UDID=" + whites[m].device, whites[m].device)["data"]["UserInfo"]["UserId"];
                    blacks[m].id = httpB.Get("init?UDID=" + blacks[m].device, blacks[m].device)["data"]["UserInfo"]["UserId"];
                    w.push_back(std::make_unique<Ws>(io, portA, whites[m].device));
                    b.push_back(std::make_unique<Ws>(io, portB, blacks[m].device));
                    ++opened;
                }
                while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                // Every match of this thread is seated before any is played: all are open at once.
                for (size_t i = 0; i < mine.size(); ++i) {
                    // The process id keeps rooms of different runs apart: process 4242 and match 7
                    // give "4242_7". Black's search below must build the same tag.
                    std::string tag = std::to_string(::getpid()) + "_" + std::to_string(mine[i]);
                    w[i]->Send({{"op", "create"}, {"name", "CB" + tag}, {"maxPlayers", 2}, {"playerTtlMs", 0},
                                {"props", {{"map", "2"}, {"pair", tag}}}, {"lobbyProps", {"map", "pair"}}});
                    w[i]->Until("joined");
                }
                for (size_t i = 0; i < mine.size(); ++i) {
                    std::string tag = std::to_string(::getpid()) + "_" + std::to_string(mine[i]);
                    for (;;) {
                        b[i]->Send({{"op", "joinRandom"}, {"props", {{"map", "2"}, {"pair", tag}}}, {"maxPlayers", 2}});
                        // Next and not Until: any answer but "joined", a refusal included, means
                        // try again, whereas Until would throw on a refusal.
                        json j = b[i]->Next();
                        if (j.value("op", "") == "joined") break;
                        ++retries;  // listed a moment after it was made
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    }
                    // White has to hear of Black before play, so that both nodes know the room is
                    // full when the first move is sent.
                    w[i]->Until("playerJoined");
                }
                for (size_t i = 0; i < mine.size(); ++i) {
                    int m = mine[i];
                    const Player& wp = whites[m];
                    const Player& bp = blacks[m];
                    // Start and report go to different nodes, and the parity of m swaps them:
                    // match 5 starts on A and is reported on B, match 6 the other way round.
                    Http& startOn = m % 2 ? httpA : httpB;
                    Http& reportOn = m % 2 ? httpB : httpA;
                    std::string start = "startmatch?UserId1=" + std::to_string(bp.id) + "&UserId2=" +
                                        std::to_string(wp.id) + "&CityId=2";
                    json s = startOn.Get(start, bp.device, "s" + std::to_string(m));
                    if (s.value("code", 0) != 200) throw std::runtime_error("startmatch: " + s.dump());
                    int matchId = s["data"]["MatchId"];
                    // Every fifth match sends its start again with the same key to the other node,
                    // which must answer with the same match id instead of making a new one.
                    if (m % 5 == 0) {
                        ++repeats;
                        json again = reportOn.Get(start, bp.device, "s" + std::to_string(m));
                        if (again["data"]["MatchId"] != matchId) throw std::runtime_error("repeat started another match");
                    }
                    std::string moves = kWhiteWins;
                    // A step of six covers five characters and the dash. An even turn is White's,
                    // on node A, so the relay is measured in both directions.
                    for (size_t k = 0, turn = 0; k < moves.size(); k += 6, ++turn) {
                        Ws& mover = turn % 2 == 0 ? *w[i] : *b[i];
                        Ws& other = turn % 2 == 0 ? *b[i] : *w[i];
                        auto sent = Clock::now();
                        mover.Send({{"op", "raise"}, {"code", 5}, {"content", Move(moves.substr(k, 5))}, {"to", "others"}});
                        other.Until("event");
                        auto got = Clock::now();
                        // This second event goes to all, the mover included, so both sides must
                        // read it. Left unread, it would be taken for the next move by the
                        // following Until("event") and spoil that latency.
                        mover.Send({{"op", "raise"}, {"code", 6}, {"content", json::array()}, {"to", "all"}});
                        other.Until("event");
                        mover.Until("event");
                        std::lock_guard lock(latMutex);
                        latencies.push_back(std::chrono::duration_cast<std::chrono::microseconds>(got - sent).count());
                    }
                    std::string finish = "finishmatch?MatchId=" + std::to_string(matchId) + "&Winner=" + std::to_string(wp.id);
                    // Repeats with the same key every 5 ms while the node does not accept the
                    // report. The 202nd refusal throws, after about one second of pauses.
                    for (int attempt = 0;; ++attempt) {
                        json f = reportOn.Get(finish, wp.device, "f" + std::to_string(m));
                        if (f.value("code", 0) == 200) break;
                        if (attempt > 200) throw std::runtime_error("finishmatch: " + f.dump());
                        ++retries;
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    }
                    // The replies are not looked at here; whether a repeat paid again shows in the
                    // coins checked at the end. The second report differs in both its key and its
                    // sender, Black.
                    if (m % 4 == 0) {
                        ++repeats;
                        startOn.Get(finish, wp.device, "f" + std::to_string(m));   // the same report again
                        ++doubleReports;
                        startOn.Get(finish, bp.device, "g" + std::to_string(m));   // another report of it
                    }
                    w[i]->Send({{"op", "leave"}});
                    b[i]->Send({{"op", "leave"}});
                    ++finished;
                }
                {
                    std::lock_guard lock(latMutex);
                    // The latest worker sets the end of play. It is taken before the push rounds,
                    // so they do not lower the matches per second.
                    matchesDone = std::max(matchesDone, Clock::now());
                }
                std::vector<int64_t> pushed;
                for (int m : mine) PushRounds(io, portA, portB, httpA, httpB, whites[m], blacks[m], m, pushed);
                {
                    std::lock_guard lock(latMutex);
                    pushLatencies.insert(pushLatencies.end(), pushed.begin(), pushed.end());
                }
                // Paid once: White won 100 for a fee of 30, Black paid its fee.
                for (int m : mine) {
                    // Each balance is read from the node the player did not register on. The
                    // expected sums both come from 200 coins: 200 - 30 + 100 = 270 for White and
                    // 200 - 30 = 170 for Black. Paying White twice would show as 370.
                    int wc = httpB.Get("profile?UserId=" + std::to_string(whites[m].id), whites[m].device)["data"]["UserInfo"]["Coins"];
                    int bc = httpA.Get("profile?UserId=" + std::to_string(blacks[m].id), blacks[m].device)["data"]["UserInfo"]["Coins"];
                    if (wc != 270 || bc != 170) {
                        // All failures are counted, but only the first three are printed.
                        if (++failures <= 3) std::fprintf(stderr, "match %d paid wrong: white %d, black %d\n", m, wc, bc);
                    }
                }
            } catch (const std::exception& e) {
                // An exception ends this worker with the rest of its matches, so an error during
                // play also leaves `finished` short of the total.
                if (++failures <= 3) std::fprintf(stderr, "thread %d: %s\n", t, e.what());
                ++opened;
            }
        });
    while (opened < matches && failures == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::printf("registered and connected %d clients in %.1f s\n", 2 * matches,
                std::chrono::duration<double>(Clock::now() - t0).count());
    // Set before `go` is released, so the measured time includes making and joining the rooms.
    playStart = Clock::now();
    go = true;
    // After the joins no worker is left, so the lists and times below are read without the lock.
    for (auto& th : pool) th.join();
    double seconds = std::chrono::duration<double>(matchesDone - playStart).count();
    std::printf("played %d matches to the end in %.2f s: %.1f matches/s (seating included)\n", finished.load(), seconds,
                finished / seconds);
    std::printf("repeated requests %ld, second reports %ld, retries %ld\n", repeats.load(), doubleReports.load(),
                retries.load());
    std::printf("cross-node relay (move sent on one node to received on the other): p50 %.3f ms, p99 %.3f ms, "
                "max %.3f ms over %zu moves\n",
                Percentile(latencies, 0.5) / 1000.0, Percentile(latencies, 0.99) / 1000.0,
                latencies.empty() ? 0.0 : *std::max_element(latencies.begin(), latencies.end()) / 1000.0,
                latencies.size());
    std::printf("cross-node push (send on one node to message on the other, %d threads one at a time): p50 %.3f ms, "
                "p99 %.3f ms, max %.3f ms over %zu messages, each received once\n",
                threads, Percentile(pushLatencies, 0.5) / 1000.0, Percentile(pushLatencies, 0.99) / 1000.0,
                pushLatencies.empty() ? 0.0 : *std::max_element(pushLatencies.begin(), pushLatencies.end()) / 1000.0,
                pushLatencies.size());
    std::printf("paid once: %s\n", failures == 0 && finished == matches ? "every match" : "NO");
    std::fflush(stdout);
    // Needs both conditions: no failure counted and every match finished. A failed check gives 1,
    // while bad usage gave 2 earlier.
    return failures == 0 && finished == matches ? 0 : 1;
}
