// Arbitrary bytes as a series of web API requests (`api::Register`'s router: the gate, every
// handler's reading of its query, and the answers kept for repeats) over a SQLite store in a
// temporary folder, with a room service that finds every room the request names. Each line is one
// request: its first byte picks the device (of four, or none), whether it carries an
// Idempotency-Key and which; the rest is the path under the API and its query.
// Every answer is a JSON envelope whose code the status mirrors; no input makes a handler fail
// (500); a change answered 200 under a key is answered the same when repeated with that key.
#include "FuzzBuild.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "server/api/Api.h"
#include "server/rooms/MatchAuthority.h"
#include "server/store/Economy.h"
#include "server/store/Store.h"

namespace api = korvish::api;
namespace http = korvish::http;
namespace rooms = korvish::rooms;
namespace store = korvish::store;

namespace {

// Rooms exist for every pair a request names (odd callers wait for the house); a bound match is
// decided for its first player when its number is even, a draw otherwise.
class AnyRoom : public rooms::MatchAuthority {
public:
    rooms::MatchRoom FindMatchRoom(int32_t caller, int32_t user1, int32_t user2) override {
        if (caller != user1 && caller != user2) return {};
        std::string room = "r" + std::to_string(user1) + "_" + std::to_string(user2);
        return {true, room, user1 % 3 == 0 ? "" : "c1", bound.count(room) ? bound[room] : 0};
    }
    bool BindMatch(const std::string& room, int32_t matchId, const std::string&) override {
        return bound.emplace(room, matchId).second;
    }
    std::optional<std::string> RecordJson(int32_t matchId) override {
        if (matchId % 5 == 0) return std::nullopt;
        return R"({"moves":[],"matchId":)" + std::to_string(matchId) + "}";
    }
    rooms::MatchVerdict Verdict(int32_t matchId) override {
        rooms::MatchVerdict v;
        v.decided = matchId % 7 != 0;
        v.winner = matchId % 2 == 0 ? -1 : matchId % 4 == 1 ? 1 : 2;
        v.isVoid = matchId % 11 == 0;
        if (v.isVoid) v.refundTo = {1, 2};
        return v;
    }
    rooms::MatchRoom FindHouseRoom(int32_t caller) override {
        if (caller % 2 == 0) return {};
        return {true, "house" + std::to_string(caller), "c1", 0};
    }
    rooms::HouseSeating SeatHouse(const std::string& room, int32_t, int32_t matchId, const std::string&,
                                  int) override {
        if (bound.emplace(room, matchId).second) return {true, ""};
        return {false, "the room has a match already"};
    }

private:
    std::map<std::string, int32_t> bound;
};

struct Server {
    std::filesystem::path dir;
    std::unique_ptr<store::Store> db;
    store::Catalogue catalogue;
    AnyRoom rooms;
    http::Router router;

    Server()
        : dir(std::filesystem::temp_directory_path() / ("korvish-fuzz-api-" + std::to_string(::getpid()))),
          catalogue(store::Catalogue::FromJson(
              R"({"prices":{"0":200,"1":500,"4":25000},"starterDesigns":[1,2,3],"avatars":[)"
              R"({"id":1,"name":"Pearl","rarity":0,"onlyUnlockable":false},)"
              R"({"id":2,"name":"Coral","rarity":1,"onlyUnlockable":false},)"
              R"({"id":3,"name":"Jade","rarity":2,"onlyUnlockable":false},)"
              R"({"id":59,"name":"Dome","rarity":4,"onlyUnlockable":true,"unlock":{"city":"3","wins":15}}]})")) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        db = store::OpenStore("sqlite:" + (dir / "korvish.db").string(), 1);
        api::Settings settings;
        settings.ratePerSecond = 0;
        settings.dataDir = dir.string();
        settings.registrationsPerAddressPerHour = 1 << 30;
        settings.analyticsEventsPerDay = 1 << 30;
        settings.analyticsBytesPerDay = int64_t{1} << 40;
        api::Register(router, *db, catalogue, settings, &rooms);
    }
    ~Server() { std::filesystem::remove_all(dir); }
};

const char* const kDevices[] = {"0123456789abcdef0123456789abcdef", "fedcba9876543210fedcba9876543210",
                                "00000000000000000000000000000001", "ABCDEFABCDEFABCDEFABCDEFABCDEFAB"};

http::Response Ask(Server& server, const http::Request& request) {
    http::Response r = server.router.Dispatch(request);
    if (request.path.rfind(api::kApiPrefix, 0) != 0) return r;
    auto j = nlohmann::json::parse(r.body, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("code") || !j["code"].is_number_integer() ||
        !j.contains("data") || !j.contains("description") || !j["description"].is_string())
        std::abort();
    int code = j["code"].get<int>();
    if (code == 500) std::abort();  // a handler failed on what a client can send
    if (r.status != ((code == 200 || code == 503) ? 200 : code)) std::abort();
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Server server;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (int n = 0; !rest.empty() && n < 32; ++n) {
        size_t cut = rest.find('\n');
        std::string_view line = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        if (line.empty()) continue;
        const auto pick = static_cast<unsigned char>(line[0]);
        line.remove_prefix(1);
        http::Request request;
        request.method = pick & 0x80 ? "POST" : "GET";
        request.remoteAddress = request.peerAddress = "192.0.2." + std::to_string(pick & 0x0F);
        if (!(pick & 0x40)) {
            request.hasDevice = true;
            request.device = kDevices[pick & 3];
        }
        if (pick & 0x04) {
            request.hasIdempotencyKey = true;
            request.idempotencyKey = "key-" + std::to_string((pick >> 3) & 3);
        }
        std::string target = std::string(api::kApiPrefix) + std::string(line);
        size_t q = target.find('?');
        request.path = target.substr(0, q);
        if (q != std::string::npos) request.query = target.substr(q + 1);
        http::Response first = Ask(server, request);
        // The keys are shared by every input, so a key's first use may be an earlier input's.
        if (request.hasIdempotencyKey && first.status == 200) {
            http::Response again = Ask(server, request);
            if (again.status != 200 || again.body != first.body) std::abort();
        }
    }
    return 0;
}
