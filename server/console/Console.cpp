/*
 * Puts the operator console on the server's router: the JSON API, the static pages and the
 * redirect to them. Every route is wrapped so that the client address is checked before the
 * handler sees the request. One API object serves all the API routes, so sessions and login limits
 * hold across them, while the pages are read from disk on each request.
 */
#include "server/console/Console.h"

#include <fstream>
#include <memory>
#include <sstream>

#include "server/console/ConsoleApi.h"

namespace korvish::console {

namespace {

struct StaticFile {
    const char* name;
    const char* contentType;
};
// The console's pages are these files and nothing else: no path from a request reaches the disk.
constexpr StaticFile kFiles[] = {{"index.html", "text/html; charset=utf-8"},
                                 {"console.css", "text/css; charset=utf-8"},
                                 {"console.js", "text/javascript; charset=utf-8"}};

http::Response StaticReply(const std::string& webDir, const std::string& path) {
    // A path shorter than the prefix is cut at its own end, since substr throws beyond it, and the
    // empty name then means index.html. "/korvish/console/console.js" gives "console.js";
    // "/korvish/console/x/console.js" gives "x/console.js", which matches no entry and ends in the
    // 404.
    std::string name = path.substr(std::string("/korvish/console/").size() > path.size()
                                       ? path.size()
                                       : std::string("/korvish/console/").size());
    if (name.empty()) name = "index.html";
    for (const auto& f : kFiles) {
        if (name != f.name) continue;
        std::ifstream in(webDir + "/" + f.name, std::ios::binary);
        if (!in) break;
        std::ostringstream text;
        text << in.rdbuf();
        http::Response r;
        r.contentType = f.contentType;
        r.body = text.str();
        // Scripts and styles load from the console's own origin only, so an inline script or style
        // block added to index.html would not take effect.
        r.headers = {{"Content-Security-Policy",
                      "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; "
                      "frame-ancestors 'none'; form-action 'self'; base-uri 'none'"},
                     {"X-Content-Type-Options", "nosniff"},
                     {"Referrer-Policy", "no-referrer"}};
        return r;
    }
    http::Response r;
    r.status = 404;
    r.contentType = "text/plain";
    r.body = "not found\n";
    return r;
}


// To a client address the console does not answer, its paths do not exist.
http::Handler OnlyFor(std::shared_ptr<const http::NetworkList> allowed, http::Handler handler) {
    return [allowed = std::move(allowed), handler = std::move(handler)](const http::Request& r) {
        // An empty list admits loopback alone; once the list has an entry, loopback too must be in
        // it.
        bool loopback = allowed->Empty() && (r.remoteAddress == "127.0.0.1" || r.remoteAddress == "::1");
        if (loopback || (!allowed->Empty() && allowed->Contains(r.remoteAddress))) return handler(r);
        http::Response none;
        none.status = 404;
        none.contentType = "text/plain";
        none.body = "not found\n";
        return none;
    };
}

}  // namespace

void Register(http::Router& router, store::Store& store, const ConsoleSettings& settings, LiveSources live) {
    // The handlers keep the API alive through the shared pointer, but it holds the store by
    // reference, so the store must outlive them.
    auto api = std::make_shared<ConsoleApi>(store, settings, std::move(live));
    auto allowed = std::make_shared<const http::NetworkList>(settings.allowed);
    auto handle = OnlyFor(allowed, [api](const http::Request& r) { return api->Handle(r); });
    router.Prefix("/korvish/console/api/", handle, http::Lane::Write);
    // A login checks a password hash, slow on purpose: on its own lane, so that a flood of them
    // holds up neither the game's changes nor its reads.
    router.Exact("/korvish/console/api/login", handle, http::Lane::Slow);
    std::string dir = settings.webDir;
    auto page = [dir](const http::Request& r) {
        if (r.method != "GET") {
            http::Response no;
            no.status = 405;
            no.contentType = "text/plain";
            no.body = "GET only\n";
            return no;
        }
        // Relative links need the trailing slash: from "/korvish/console" a link to "console.css"
        // would resolve to "/korvish/console.css".
        if (r.path == "/korvish/console") {
            http::Response moved;
            moved.status = 301;
            moved.contentType = "text/plain";
            moved.headers = {{"Location", "/korvish/console/"}};
            return moved;
        }
        return StaticReply(dir, r.path);
    };
    router.Prefix("/korvish/console/", OnlyFor(allowed, page), http::Lane::Read);
    router.Exact("/korvish/console", OnlyFor(allowed, page), http::Lane::Inline);
}

}  // namespace korvish::console
