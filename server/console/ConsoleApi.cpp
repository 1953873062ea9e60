/*
 * Takes each console API request from raw HTTP to a handler's JSON answer. Login stands before the
 * session gate because it creates the session; everything else needs a live one, and a POST its
 * CSRF token too, before the query or body is parsed. The path is then looked up in a table of
 * reads or of changes, chosen by the method. Changes can go through a helper that puts the store's
 * change and its audit row in one unit.
 */
#include "server/console/ConsoleApi.h"

#include <openssl/crypto.h>

#include "server/console/Password.h"
#include "server/http/Text.h"
#include "server/util/Time.h"

namespace korvish::console {

namespace {

// Handle cuts this many characters off the path without comparing them, so it must stay equal to
// the prefix registered for the API: "/korvish/console/api/campaign/add" becomes "campaign/add".
constexpr const char* kApiPrefix = "/korvish/console/api/";

// Over TLS the cookie is Secure: a browser then never sends it over plain HTTP.
http::Response WithCookie(http::Response r, const std::string& token, int64_t maxAge, bool secure) {
    // HttpOnly keeps the token from page scripts, and the path covers both the pages and the API
    // below them. A browser replaces a cookie only when name and path agree, so login and logout
    // both build it here.
    r.headers.emplace_back("Set-Cookie", std::string(kSessionCookie) + "=" + token +
                                             "; Path=/korvish/console/; HttpOnly; SameSite=Strict; Max-Age=" +
                                             std::to_string(maxAge) + (secure ? "; Secure" : ""));
    return r;
}

bool SameToken(const std::string& a, const std::string& b) {
    // The emptiness test keeps a request without a token from matching an empty one. CRYPTO_memcmp
    // takes the same time wherever the first difference lies, but needs equal lengths, hence the
    // size test first.
    return a.size() == b.size() && !a.empty() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// An absent key and a malformed number look the same to the caller, which decides whether that is
// an error.
std::optional<int32_t> Call::QueryInt(const std::string& key) const {
    const std::string* v = query.Find(key);
    return v ? http::ParseInt32(*v) : std::nullopt;
}

http::Response ConsoleApi::Handle(const http::Request& request) {
    const int64_t now = util::NowSeconds();
    std::string path = request.path.substr(std::string(kApiPrefix).size());
    const bool change = request.method == "POST";
    if (!change && request.method != "GET") return ErrorReply(405, "GET or POST only");
    if (path == "login") return change ? Login(request, now) : ErrorReply(405, "login is a POST");

    // Gate: a live session for everything else, and its CSRF token on every change.
    auto session = sessions.Find(http::CookieValue(request.cookie, kSessionCookie), now);
    if (!session) return ErrorReply(401, "log in first");
    if (change && !SameToken(request.csrfToken, session->csrf))
        return ErrorReply(403, "the change lacks the CSRF token of this login");
    if (path == "logout") return change ? Logout(request) : ErrorReply(405, "logout is a POST");

    std::string error;
    auto query = http::Query::Parse(request.query, &error);
    if (!query) return ErrorReply(400, error);
    Json body;
    if (change) {
        // Only the start is compared, so "application/json; charset=utf-8" passes. The parse below
        // is told not to throw: bad JSON comes back as a discarded value, which is not an object
        // and gets the 400.
        if (request.contentType.rfind("application/json", 0) != 0) return ErrorReply(415, "changes are JSON");
        body = Json::parse(request.body, nullptr, false);
        if (!body.is_object()) return ErrorReply(400, "the body is not a JSON object");
    }
    Call call{request, std::move(*query), std::move(body), *session, now};

    static const std::map<std::string, ReadHandler> reads = {
        {"session", &ConsoleApi::Session}, {"players", &ConsoleApi::Players}, {"player", &ConsoleApi::Player},
        {"matches", &ConsoleApi::Matches}, {"match", &ConsoleApi::MatchOne},  {"economy", &ConsoleApi::Economy},
        {"settings", &ConsoleApi::Settings}, {"live", &ConsoleApi::Live},     {"audit", &ConsoleApi::Audit}};
    static const std::map<std::string, ReadHandler> changes = {{"credit", &ConsoleApi::Credit},
                                                               {"city", &ConsoleApi::City},
                                                               {"config", &ConsoleApi::Config},
                                                               {"campaign/add", &ConsoleApi::CampaignAdd},
                                                               {"campaign/remove", &ConsoleApi::CampaignRemove}};
    const auto& table = change ? changes : reads;
    auto it = table.find(path);
    if (it == table.end()) {
        // A name found in the other table exists but was called with the wrong method: GET credit
        // gets 405, while GET nosuch gets 404.
        if ((change ? reads : changes).count(path)) return ErrorReply(405, change ? "a read is a GET" : "a change is a POST");
        return ErrorReply(404, "no console path " + path);
    }
    return (this->*(it->second))(call);
}

http::Response ConsoleApi::Login(const http::Request& request, int64_t now) {
    if (request.contentType.rfind("application/json", 0) != 0) return ErrorReply(415, "the login is JSON");
    Json body = Json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("name") || !body["name"].is_string() || !body.contains("password") ||
        !body["password"].is_string())
        return ErrorReply(400, "the login needs a name and a password");
    const std::string name = body["name"], password = body["password"];
    if (name.empty() || name.size() > 64) return ErrorReply(401, "wrong name or password");
    if (!logins.Allow(request.remoteAddress))
        return ErrorReply(429, "too many logins from this address; try again in a minute");
    // Asked before the hash is checked, so a locked name costs no slow hashing, and even the right
    // password is refused until the lock ends.
    if (int64_t wait = sessions.LockedFor(name, now))
        return ErrorReply(429, "too many wrong passwords; try again in " + std::to_string(wait) + " s");
    auto hash = store.OperatorHash(name);
    // An unknown name costs the same work as a known one.
    static const std::string decoy = HashPassword(RandomHex(16));
    // VerifyPassword stands first so that the && cannot skip its work for an unknown name; the
    // hash test after it refuses such a name whatever the decoy gave.
    bool right = VerifyPassword(password, hash ? *hash : decoy) && hash;
    if (!right) {
        // Only an operator's lock-out is written down: the names a stranger makes up reach neither
        // the audit log nor an operator's count.
        if (sessions.Failed(name, hash.has_value(), now) && hash)
            store.AddAudit({0, name, "lockout", "after repeated wrong passwords from " + request.remoteAddress, now});
        return ErrorReply(401, "wrong name or password");
    }
    OperatorSession s;
    std::string token = sessions.Open(name, now, s);
    store.AddAudit({0, name, "login", "from " + request.remoteAddress, now});
    return WithCookie(JsonReply({{"operator", s.operatorName}, {"csrf", s.csrf}, {"expires", s.expires}}), token,
                      sessions.Settings().sessionSeconds, request.overTls);
}

http::Response ConsoleApi::Logout(const http::Request& request) {
    // The server's session ends here; the empty cookie with Max-Age 0 only makes the browser drop
    // its copy.
    sessions.Close(http::CookieValue(request.cookie, kSessionCookie));
    return WithCookie(JsonReply({{"done", true}}), "", 0, request.overTls);
}

http::Response ConsoleApi::Audited(const Call& call, const std::string& action, const std::string& detail,
                                   const std::function<store::Result(store::Store& tx, Json& answer)>& change) {
    store::Result result;
    Json answer;
    store.RunUnit(std::nullopt, call.now, [&](store::Store& tx) {
        // Both results are captured by reference and read after the unit. The answer starts afresh
        // inside it, so a repeated run would carry over no fields from the one before.
        answer = Json::object();
        result = change(tx, answer);
        if (result.ok()) tx.AddAudit({0, call.session.operatorName, action, detail, call.now});
        return std::string();
    });
    if (!result.ok()) return RefusalReply(result);
    return JsonReply(answer);
}

}  // namespace korvish::console
