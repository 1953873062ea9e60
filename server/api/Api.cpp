#include "server/api/Api.h"
#include "server/store/Sql.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <sstream>

#include "server/api/Context.h"
#include "server/auth/DeviceCheck.h"
#include "server/http/Text.h"
#include "server/util/RateLimiter.h"
#include "server/util/Sha256.h"
#include "server/util/Time.h"

namespace korvish::api {

namespace {

using HandlerFn = Reply (*)(Context&);

struct Route {
    const char* path;
    HandlerFn fn;
    bool needsPlayer;  // every path but init acts for (or on behalf of) a registered device
    bool changes;      // state-changing: honours Idempotency-Key
    // What may run before the unit of work, on the request's own thread (reads, and waits for a
    // turn): the changes share one writer, and what it need not wait on it should not.
    void (*readAhead)(Context&) = nullptr;
};

constexpr std::array kRoutes = {
    Route{"init", Init, false, true},
    Route{"profile", Profile, true, false},
    Route{"cities", Cities, true, false},
    Route{"startmatch", StartMatch, true, true, ReadAheadStartMatch},
    Route{"finishmatch", FinishMatch, true, true, ReadAheadFinishMatch},
    Route{"editalias", EditAlias, true, true},
    Route{"leaderboard", Leaderboard, true, false},
    Route{"savedunlockedavatars", BuyDesign, true, true},
    Route{"updateavatar", UpdateAvatar, true, true},
    Route{"friends", Friends, true, false},
    Route{"friendrequest", FriendRequest, true, true},
    Route{"respondfriendshiprequest", RespondFriendship, true, true},
    Route{"getfirebaseid", GetPushId, true, false},
    Route{"setfirebaseid", SetPushId, true, true},
    Route{"setplayerstatus", SetPlayerStatus, true, true},
    Route{"setintroducedby", SetIntroducedBy, true, true},
    Route{"dailyrewardt", DailyReward, true, true},
    Route{"configs", Configs, true, false},
    Route{"campains", Campaigns, true, false},
    // Events raised before the device had a player carry user_id -1; the device must have one now.
    Route{"analytics", Analytics, true, true},
    Route{"matchrecord", MatchRecordPath, true, false},
    Route{"refundmatch", RefundMatch, true, true},
    // Issues a ticket kept in memory for seconds: nothing is stored, so not a unit of work.
    Route{"upgradeticket", UpgradeTicket, true, false},
};

// Thrown out of a unit of work whose answer is a refusal: the unit changes nothing and keeps no answer.
struct NotKept {};

// Accepts visible ASCII without the space. A key can therefore hold no newline, which Run relies
// on when it joins device hash and key with one to choose a lock.
bool ValidKey(const std::string& key) {
    if (key.empty() || key.size() > 128) return false;
    for (unsigned char c : key)
        if (c < 0x21 || c > 0x7E) return false;
    return true;
}

class Gate {
public:
    Gate(store::Store& store, const store::Catalogue& catalogue, Settings settings, rooms::MatchAuthority* matches,
         auth::UpgradeTickets* tickets)
        : services{store, catalogue, std::move(settings), matches, tickets}, devices(store),
          limiter(services.settings.ratePerSecond, services.settings.rateBurst, services.settings.rateTableSize) {}

    http::Response Handle(const Route& route, const http::Request& req) {
        const auto started = std::chrono::steady_clock::now();
        Reply reply = Answer(route, req);
        if (const auto& metrics = services.settings.metrics) {
            std::string path = util::Metrics::Label("path", route.path);
            metrics->Count("korvish_api_requests_total", path + "," + util::Metrics::Label("code", std::to_string(reply.code)));
            metrics->Observe("korvish_api_request_seconds", path,
                             std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        }
        return ToResponse(std::move(reply));
    }

private:
    Reply Answer(const Route& route, const http::Request& req) {
        try {
            return Run(route, req);
        } catch (const store::DbError& e) {
            std::fprintf(stderr, "error: %s from %s failed: %s\n", route.path, req.remoteAddress.c_str(), e.what());
            if (e.unavailable()) return Reply::Refuse(503, "the database cannot be reached; try again; nothing was changed");
            return Reply::Refuse(500, "internal error; nothing was changed");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "error: %s from %s failed: %s\n", route.path, req.remoteAddress.c_str(), e.what());
            return Reply::Refuse(500, "internal error; nothing was changed");
        }
    }

    Reply Run(const Route& route, const http::Request& req) {
        if (req.method != "GET") return Reply::Refuse(405, "only GET is served here");
        auth::DeviceIdentity id = devices.Identify(req, false);
        if (id.status == auth::DeviceStatus::Missing) return Reply::Refuse(401, "missing X-Korvish-Device header");
        if (id.status == auth::DeviceStatus::Malformed) return Reply::Refuse(401, "X-Korvish-Device must be 32 hex digits");
        if (!limiter.Allow(id.device)) return Reply::Refuse(429, "too many requests; slow down");
        if (services.settings.sharedRateLimit && !services.settings.sharedRateLimit(id.device))
            return Reply::Refuse(429, "too many requests; slow down");
        if (req.query.size() > services.settings.maxQueryBytes) return Reply::Refuse(414, "query too long");
        std::string error;
        auto query = http::Query::Parse(req.query, &error);
        if (!query) return Reply::Refuse(400, error);

        Context c{services, req, std::move(*query), id.device, id.hash, std::nullopt, util::NowSeconds()};
        if (route.needsPlayer) {
            c.deviceUser = devices.UserOf(c.deviceHash);
            if (!c.deviceUser) return Reply::Refuse(401, "unknown device; call init first");
        }
        if (!route.changes) return route.fn(c);

        // A change runs as one unit of work: the handler's store calls and the answer kept for a
        // repeat commit together, or nothing does.
        std::optional<store::ReplayKey> key;
        std::unique_lock<std::mutex> keyLock;
        if (req.hasIdempotencyKey) {
            if (!ValidKey(req.idempotencyKey))
                return Reply::Refuse(400, "Idempotency-Key must be 1 to 128 printable characters");
            // The request may carry secrets (the device credential, a push id): only its digest is kept.
            key = store::ReplayKey{c.deviceHash, req.idempotencyKey, util::Sha256Hex(req.path + "?" + req.query)};
            c.replayKey = key;
            // Requests that share a key take turns, so a concurrent repeat waits for the first answer.
            keyLock = std::unique_lock(
                stripes[std::hash<std::string>{}(c.deviceHash + '\n' + req.idempotencyKey) % stripes.size()]);
        }
        if (route.readAhead) route.readAhead(c);
        Reply reply;
        store::UnitResult unit;
        try {
            unit = services.store.RunUnit(key, c.now, [&](store::Store& tx) {
                c.unit = &tx;
                // A unit that runs again (a conflicting transaction retried) keeps only the last
                // run's follow-ups: the earlier run's change was rolled back.
                c.afterCommit.clear();
                reply = route.fn(c);
                c.unit = nullptr;
                if (reply.code == 500) throw std::runtime_error(reply.description);
                // Only a change is kept for repeats. A refusal changed nothing, and a later state may
                // turn the same request into a success (a match whose result is not decided yet, coins
                // that arrive, an hourly allowance that renews): a repeat is answered afresh.
                if (reply.code != 200) throw NotKept{};
                return key ? store::ReplayAnswerWithoutCredential(EnvelopeBody(reply)) : std::string();
            });
        } catch (const NotKept&) {
            c.unit = nullptr;
            return reply;
        }
        c.unit = nullptr;
        switch (unit.kind) {
            case store::UnitResult::Kind::Done:
                for (auto& then : c.afterCommit)
                    if (std::optional<Reply> instead = then()) reply = std::move(*instead);
                return reply;
            case store::UnitResult::Kind::Mismatch:
                return Reply::Refuse(422, "Idempotency-Key was already used for another request");
            case store::UnitResult::Kind::Repeat: break;
        }
        auto j = nlohmann::ordered_json::parse(unit.answer, nullptr, false);
        if (j.is_discarded() || !j.is_object()) throw std::runtime_error("a kept answer is not JSON");
        Reply repeat{j.value("code", 500), j["data"], j.value("description", "")};
        // The kept answer leaves the device credential out; the device presents it again.
        if (repeat.data.is_object() && repeat.data.contains("UserInfo") && repeat.data["UserInfo"].is_object() &&
            repeat.data["UserInfo"].contains("UDID"))
            repeat.data["UserInfo"]["UDID"] = c.device;
        return repeat;
    }

    Services services;
    auth::DeviceCheck devices;
    util::RateLimiter limiter;
    // Locks for keyed requests, chosen by hash. Unrelated keys may share one and merely wait for
    // each other, while equal keys of one device meet at the same one.
    std::array<std::mutex, 64> stripes;
};

// Admits a bare file name. With no slash and no leading dot, neither "../x.png" nor ".hidden.png"
// passes, so the joined path stays directly inside the picture folder.
bool SafePictureName(const std::string& name) {
    if (name.empty() || name.size() > 128 || name[0] == '.') return false;
    for (char ch : name) {
        bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' ||
                  ch == '_' || ch == '-';
        if (!ok) return false;
    }
    return true;
}

// Null means the file is not served. The match is case-sensitive: "a.png" has a type, "a.PNG" has
// none.
const char* PictureType(const std::string& name) {
    auto ext = std::filesystem::path(name).extension().string();
    if (ext == ".png") return "image/png";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    if (ext == ".webp") return "image/webp";
    return nullptr;
}

http::Response Plain(int status, std::string body) {
    http::Response r;
    r.status = status;
    r.contentType = "text/plain; charset=utf-8";
    r.body = std::move(body);
    return r;
}

}  // namespace

void Register(http::Router& router, store::Store& store, const store::Catalogue& catalogue, Settings settings,
              rooms::MatchAuthority* matches, auth::UpgradeTickets* tickets) {
    std::string pictures = (std::filesystem::path(settings.dataDir) / "pictures").string();
    auto gate = std::make_shared<Gate>(store, catalogue, std::move(settings), matches, tickets);
    for (const Route& route : kRoutes)
        router.Exact(std::string(kApiPrefix) + route.path,
                     [gate, &route](const http::Request& req) { return gate->Handle(route, req); },
                     route.changes ? http::Lane::Write : http::Lane::Read);
    router.Prefix(kApiPrefix, [](const http::Request&) { return ToResponse(Reply::Refuse(404, "unknown path")); });
    router.Exact("/healthz", [](const http::Request&) { return Plain(200, "ok\n"); });
    router.Prefix(kPicturesPrefix, [pictures](const http::Request& req) {
        std::string name = req.path.substr(std::string(kPicturesPrefix).size());
        const char* type = PictureType(name);
        if (req.method != "GET" || !SafePictureName(name) || !type) return Plain(404, "not found\n");
        std::ifstream in(std::filesystem::path(pictures) / name, std::ios::binary);
        if (!in) return Plain(404, "not found\n");
        std::ostringstream ss;
        ss << in.rdbuf();
        http::Response r;
        r.contentType = type;
        r.body = ss.str();
        return r;
    }, http::Lane::Read);
}

}  // namespace korvish::api
