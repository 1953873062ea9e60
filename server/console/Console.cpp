/*
 * Connects the console to the router: API requests go to one shared ConsoleApi, page requests to a
 * small set of files in the web folder. A page request must be a GET; its path is then redirected,
 * matched to a listed file or answered with 404.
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

// An empty name means index.html. The cut is limited to the path's length because substr throws
// when it starts past the end.
http::Response StaticReply(const std::string& webDir, const std::string& path) {
    std::string name = path.substr(std::string("/korvish/console/").size() > path.size()
                                       ? path.size()
                                       : std::string("/korvish/console/").size());
    if (name.empty()) name = "index.html";
    for (const auto& f : kFiles) {
        if (name != f.name) continue;
        // The file is opened by its name in the table, after an exact match, and read again for
        // each request. If it cannot be opened, the reply is the 404 below.
        std::ifstream in(webDir + "/" + f.name, std::ios::binary);
        if (!in) break;
        std::ostringstream text;
        text << in.rdbuf();
        http::Response r;
        r.contentType = f.contentType;
        r.body = text.str();
        // Under this policy the browser runs no inline scripts or styles, so page code has to stay
        // in console.js and console.css.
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

}  // namespace

void Register(http::Router& router, store::Store& store, const ConsoleSettings& settings, LiveSources live) {
    // The handler holds a share of the API object, which keeps the sessions alive after Register
    // returns. The store is held by reference and must outlive the router's handlers.
    auto api = std::make_shared<ConsoleApi>(store, settings, std::move(live));
    router.Prefix("/korvish/console/api/", [api](const http::Request& r) { return api->Handle(r); }, http::Lane::Write);
    std::string dir = settings.webDir;
    auto page = [dir](const http::Request& r) {
        if (r.method != "GET") {
            http::Response no;
            no.status = 405;
            no.contentType = "text/plain";
            no.body = "GET only\n";
            return no;
        }
        // Without the final slash, the browser would resolve relative addresses in the page
        // against /korvish/ instead of the console's folder.
        if (r.path == "/korvish/console") {
            http::Response moved;
            moved.status = 301;
            moved.contentType = "text/plain";
            moved.headers = {{"Location", "/korvish/console/"}};
            return moved;
        }
        return StaticReply(dir, r.path);
    };
    router.Prefix("/korvish/console/", page, http::Lane::Read);
    router.Exact("/korvish/console", page, http::Lane::Inline);
}

}  // namespace korvish::console
