// The browser game's folder at /korvish/play/: which paths reach a file (and which never leave the
// folder), the types and caching headers a browser acts on, and gzip for the clients that take it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "server/play/StaticFiles.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

namespace korvish::test {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string Gunzip(const std::string& data) {
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK) return "<no inflate>";
    std::string out;
    char buffer[16384];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END ? out : "<broken gzip>";
}

std::string Header(const HttpReply& r, const std::string& name) {
    std::smatch m;
    if (std::regex_search(r.head, m, std::regex("\r\n" + name + ": ([^\r]*)", std::regex::icase))) return m[1];
    return {};
}

// A game folder with a page, code, a picture in a sub-folder, and links: one inside, two out.
struct GameFolder {
    TempDir outside{"korvish-outside"};
    TempDir dir{"korvish-play"};
    fs::path root = fs::path(dir.path()) / "www";
    std::string code = std::string(20000, 'x') + "function main(){}";
    GameFolder() {
        Write(root / "index.html", "<!doctype html><title>game</title>");
        Write(root / "korvish.js", code);
        Write(root / "korvish.wasm", std::string("\0asm\1\0\0\0", 8) + std::string(5000, '\0'));
        Write(root / "res" / "board.png", "\x89PNG not really");
        Write(fs::path(outside.path()) / "secret.txt", "secret");
        Write(fs::path(dir.path()) / "beside.txt", "beside");
        fs::create_symlink(fs::path(outside.path()) / "secret.txt", root / "out.txt");
        fs::create_symlink(outside.path(), root / "outdir");
        fs::create_symlink(root / "korvish.js", root / "alias.js");
    }
};

TEST(PlayFiles, OnlyPlainNamesOfRegularFilesInsideTheFolderResolve) {
    GameFolder g;
    struct Case {
        const char* path;
        bool found;
    } cases[] = {
        {"", true},                     // the page
        {"index.html", true},
        {"res/board.png", true},
        {"alias.js", true},             // a link that stays inside
        {"korvish%2ejs", true},         // percent-encoded, still inside
        {"../beside.txt", false},
        {"%2e%2e/beside.txt", false},
        {"res/../../beside.txt", false},
        {"res/%2E%2E/index.html", false},
        {"./index.html", false},
        {"/etc/passwd", false},
        {"%2fetc/passwd", false},
        {"res//board.png", false},
        {"res\\..\\index.html", false},
        {"index.html%00.png", false},
        {"bad%zz", false},
        {"bad%2", false},
        {"out.txt", false},             // links that lead out of the folder
        {"outdir/secret.txt", false},
        {"res", false},                 // a folder is no file
        {"missing.js", false},
    };
    for (const auto& c : cases) {
        auto found = play::Resolve(g.root, c.path);
        EXPECT_EQ(found.has_value(), c.found) << c.path;
    }
}

TEST(PlayFiles, TypesAndEncodingsAreTheOnesBrowsersActOn) {
    EXPECT_EQ(play::ContentTypeOf("a/korvish.wasm"), "application/wasm");
    EXPECT_EQ(play::ContentTypeOf("korvish.js"), "text/javascript; charset=utf-8");
    EXPECT_EQ(play::ContentTypeOf("INDEX.HTML"), "text/html; charset=utf-8");
    EXPECT_EQ(play::ContentTypeOf("board.png"), "image/png");
    EXPECT_EQ(play::ContentTypeOf("noise"), "application/octet-stream");
    EXPECT_FALSE(play::WorthCompressing("image/png"));
    EXPECT_FALSE(play::WorthCompressing("audio/ogg"));
    EXPECT_TRUE(play::WorthCompressing("application/wasm"));
    struct Case {
        const char* header;
        bool gzip;
    } cases[] = {{"gzip", true},          {"gzip, deflate, br", true}, {"br;q=1.0, GZIP;q=0.5", true},
                 {"*", true},             {"deflate", false},          {"gzip;q=0", false},
                 {"gzip; q=0.0", false},  {"", false},                 {"x-gzip-ish", false}};
    for (const auto& c : cases) EXPECT_EQ(play::AcceptsGzip(c.header), c.gzip) << c.header;
    std::string text(100000, 'k');
    EXPECT_EQ(Gunzip(play::Gzip(text)), text);
    EXPECT_LT(play::Gzip(text).size(), text.size() / 50);
}

TEST(PlayFiles, TheServerServesTheFolderWithTypesCachingAndGzip) {
    GameFolder g;
    ServerProcess server({"--rate-limit", "0", "--web-root", g.root.string()});

    auto page = server.Get("/korvish/play/", {});
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, "<!doctype html><title>game</title>");
    EXPECT_EQ(Header(page, "Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(Header(page, "Cache-Control"), "no-cache");
    EXPECT_EQ(Header(page, "X-Content-Type-Options"), "nosniff");
    // Cross-origin isolated: a browser gives the page shared memory (the threaded build).
    EXPECT_EQ(Header(page, "Cross-Origin-Opener-Policy"), "same-origin");
    EXPECT_EQ(Header(page, "Cross-Origin-Embedder-Policy"), "require-corp");
    const std::string etag = Header(page, "ETag");
    EXPECT_FALSE(etag.empty());

    auto moved = server.Get("/korvish/play", {});
    EXPECT_EQ(moved.status, 301);
    EXPECT_EQ(Header(moved, "Location"), "/korvish/play/");

    // A copy still current costs no bytes; a changed file gets a new tag.
    auto again = server.Get("/korvish/play/index.html", {"If-None-Match: " + etag});
    EXPECT_EQ(again.status, 304);
    EXPECT_TRUE(again.body.empty());
    Write(g.root / "index.html", "<!doctype html><title>game, rebuilt</title>");
    auto changed = server.Get("/korvish/play/index.html", {"If-None-Match: " + etag});
    EXPECT_EQ(changed.status, 200);
    EXPECT_NE(Header(changed, "ETag"), etag);

    auto wasm = server.Get("/korvish/play/korvish.wasm", {});
    EXPECT_EQ(wasm.status, 200);
    EXPECT_EQ(Header(wasm, "Content-Type"), "application/wasm");
    EXPECT_EQ(wasm.body.size(), 5008u);
    EXPECT_TRUE(Header(wasm, "Content-Encoding").empty());

    // Gzip when asked for, the same bytes after unpacking, twice (the second from the held copy).
    for (int i = 0; i < 2; ++i) {
        auto js = server.Get("/korvish/play/korvish.js", {"Accept-Encoding: gzip, deflate"});
        EXPECT_EQ(js.status, 200);
        EXPECT_EQ(Header(js, "Content-Encoding"), "gzip");
        EXPECT_EQ(Header(js, "Vary"), "Accept-Encoding");
        EXPECT_LT(js.body.size(), g.code.size() / 10);
        EXPECT_EQ(Gunzip(js.body), g.code);
    }
    // A picture is compressed already: sent as it is, even to a client that takes gzip.
    auto png = server.Get("/korvish/play/res/board.png", {"Accept-Encoding: gzip"});
    EXPECT_EQ(png.status, 200);
    EXPECT_EQ(Header(png, "Content-Type"), "image/png");
    EXPECT_TRUE(Header(png, "Content-Encoding").empty());

    // Raw request lines, as no browser would send them: nothing outside the folder comes back.
    for (const char* target : {"/korvish/play/../beside.txt", "/korvish/play/%2e%2e/beside.txt",
                               "/korvish/play/out.txt", "/korvish/play/outdir/secret.txt",
                               "/korvish/play//etc/passwd", "/korvish/play/res"}) {
        auto r = server.Raw(std::string("GET ") + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        EXPECT_NE(r.status, 200) << target;
        EXPECT_EQ(r.body.find("secret"), std::string::npos) << target;
        EXPECT_EQ(r.body.find("beside"), std::string::npos) << target;
    }
    auto post = server.Raw("POST /korvish/play/index.html HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                           "Content-Length: 0\r\n\r\n");
    EXPECT_EQ(post.status, 405);
    EXPECT_NE(Header(post, "Allow").find("HEAD"), std::string::npos);

    // HEAD answers as GET does, without the body: the same length, type and tag, plain or gzip.
    // On a connection kept open the next answer follows the headers at once.
    for (const char* encoding : {"identity", "gzip"}) {
        auto get = server.Get("/korvish/play/korvish.js", {std::string("Accept-Encoding: ") + encoding});
        auto both = server.Raw(std::string("HEAD /korvish/play/korvish.js HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                           "Accept-Encoding: ") + encoding + "\r\n\r\n"
                               "GET /korvish/play/index.html HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(both.status, 200) << encoding;
        EXPECT_EQ(Header(both, "Content-Length"), std::to_string(get.body.size())) << encoding;
        EXPECT_EQ(Header(both, "Content-Type"), Header(get, "Content-Type")) << encoding;
        EXPECT_EQ(Header(both, "ETag"), Header(get, "ETag")) << encoding;
        EXPECT_EQ(Header(both, "Content-Encoding"), Header(get, "Content-Encoding")) << encoding;
        EXPECT_EQ(both.body.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << encoding << ": " << both.body.substr(0, 80);
        EXPECT_NE(both.body.find("<title>game"), std::string::npos) << encoding << ": " << both.body;
    }

    // The web API beside it keeps its own rule: never cached.
    auto api = server.Api("configs", NewDevice());
    EXPECT_EQ(Header(api, "Cache-Control"), "no-store");
}

TEST(PlayFiles, WithoutAWebRootNothingIsServedThere) {
    ServerProcess server;
    EXPECT_EQ(server.Get("/korvish/play/", {}).status, 404);
    EXPECT_EQ(server.Get("/korvish/play/index.html", {}).status, 404);
}

TEST(PlayFiles, AWebRootThatIsNoFolderIsRefused) {
    TempDir dir;
    auto run = RunServerBinary({"--listen", "127.0.0.1:0", "--data-dir", dir.path(), "--web-root", dir.File("none")}, 20,
                               "listening");
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_NE(run.output.find("--web-root"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace korvish::test
