// Arbitrary bytes as a series of operator console API requests (`console::ConsoleApi::Handle`:
// the login, the session and CSRF gate, every page's and change's reading of its query and JSON
// body) over a SQLite store with an operator and a few players. One login is shared by the
// inputs (made again when an input logs out); each line is one request: its first byte says
// whether it carries the session's cookie, its CSRF token and a JSON content type, and its method;
// the rest is the path under the API and its query, then after a tab the body.
// Every answer is a JSON object; nothing passes the gate without the cookie, no change without
// the token; no input makes a handler throw.
#include "FuzzBuild.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "server/console/ConsoleApi.h"
#include "server/console/Password.h"
#include "server/store/Store.h"

namespace console = korvish::console;
namespace http = korvish::http;
namespace store = korvish::store;

namespace {

constexpr const char* kPrefix = "/korvish/console/api/";

struct Console {
    std::filesystem::path dir;
    std::unique_ptr<store::Store> db;
    std::unique_ptr<console::ConsoleApi> api;
    std::string cookie, csrf;
    int logins = 0;
    std::string name = "op";
    int operators = 0;

    Console() : dir(std::filesystem::temp_directory_path() / ("korvish-fuzz-console-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        db = store::OpenStore("sqlite:" + (dir / "korvish.db").string(), 1);
        // One round of hashing: a login costs nothing, the check is the same.
        if (!db->AddOperator("op", console::HashPassword("pw", 1), 0).ok()) std::abort();
        store::NewPlayer player;
        for (const char* device : {"a1", "b2", "c3"}) db->InitUser(device, player, 0);
        console::ConsoleSettings settings;
        console::LiveSources live{[] { return int64_t{3}; }, [] { return int64_t{5}; }, [] { return uint64_t{7}; }};
        api = std::make_unique<console::ConsoleApi>(*db, settings, live);
    }
    ~Console() { std::filesystem::remove_all(dir); }

    // An input may lock the operator out with wrong passwords: the next login is then another's.
    void LogIn() {
        if (!TryLogIn()) {
            name = "op" + std::to_string(++operators);
            if (!db->AddOperator(name, console::HashPassword("pw", 1), 0).ok() || !TryLogIn()) std::abort();
        }
    }

    bool TryLogIn() {
        http::Request r;
        r.method = "POST";
        r.path = std::string(kPrefix) + "login";
        r.contentType = "application/json";
        r.body = nlohmann::json{{"name", name}, {"password", "pw"}}.dump();
        // Each from its own address, so that the logins a minute one address may try never run out.
        r.remoteAddress = "10.0." + std::to_string(++logins / 250 % 250) + "." + std::to_string(logins % 250);
        http::Response answer = api->Handle(r);
        if (answer.status != 200) return false;
        auto j = nlohmann::json::parse(answer.body);
        csrf = j.at("csrf").get<std::string>();
        for (const auto& [name, value] : answer.headers)
            if (name == "Set-Cookie") cookie = value.substr(0, value.find(';'));
        return !cookie.empty();
    }

    bool LoggedIn() {
        http::Request r;
        r.method = "GET";
        r.path = std::string(kPrefix) + "session";
        r.cookie = cookie;
        r.remoteAddress = "127.0.0.1";
        return !cookie.empty() && api->Handle(r).status == 200;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Console c;
    if (!c.LoggedIn()) c.LogIn();
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (int n = 0; !rest.empty() && n < 16; ++n) {
        size_t cut = rest.find('\n');
        std::string_view line = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        if (line.empty()) continue;
        const auto flags = static_cast<unsigned char>(line[0]);
        line.remove_prefix(1);
        http::Request r;
        r.method = flags & 0x10 ? "PUT" : flags & 0x08 ? "POST" : "GET";
        r.remoteAddress = "127.0.0.1";
        const bool withCookie = flags & 0x01, withToken = flags & 0x02;
        if (withCookie) r.cookie = (flags & 0x20 ? "theme=dark; " : "") + c.cookie;
        if (withToken) r.csrfToken = c.csrf;
        if (flags & 0x04) r.contentType = "application/json; charset=utf-8";
        size_t tab = line.find('\t');
        std::string target = std::string(kPrefix) + std::string(line.substr(0, tab));
        if (tab != std::string_view::npos) r.body = std::string(line.substr(tab + 1));
        size_t q = target.find('?');
        r.path = target.substr(0, q);
        if (q != std::string::npos) r.query = target.substr(q + 1);

        http::Response answer = c.api->Handle(r);
        auto j = nlohmann::json::parse(answer.body, nullptr, false);
        if (j.is_discarded() || !j.is_object()) std::abort();
        const bool login = r.path == std::string(kPrefix) + "login";
        if (r.method != "PUT" && !login) {
            if (!withCookie && answer.status != 401) std::abort();
            if (withCookie && !withToken && r.method == "POST" && answer.status != 403) std::abort();
        }
    }
    return 0;
}
