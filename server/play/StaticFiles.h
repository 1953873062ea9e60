#pragma once
// The browser game's files, served from one folder under /korvish/play/ so that the page, the
// web API, the rooms and the push channel share one origin. Only regular files inside the folder
// are answered: a request path never names anything outside it, through "..", an absolute path or
// a symbolic link.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "server/http/Message.h"
#include "server/http/Router.h"

namespace korvish::play {

inline constexpr const char* kPrefix = "/korvish/play/";

// The file `requestPath` (below kPrefix, raw as it came) names inside `root`, or nothing when it
// names no regular file inside it. An empty rest names index.html.
std::optional<std::filesystem::path> Resolve(const std::filesystem::path& root, const std::string& requestPath);

// The Content-Type of a file by its extension (application/octet-stream when unknown).
std::string ContentTypeOf(const std::filesystem::path& file);
// Text and WebAssembly shrink well; pictures and sound are compressed already.
bool WorthCompressing(const std::string& contentType);
// Whether an Accept-Encoding header value accepts gzip (a q of 0 refuses it).
bool AcceptsGzip(const std::string& acceptEncoding);
// `data` as one gzip member.
std::string Gzip(const std::string& data);

class StaticFiles {
public:
    explicit StaticFiles(std::filesystem::path root);
    http::Response Handle(const http::Request& request);

private:
    struct Compressed {
        std::string etag;
        std::string body;
    };
    std::filesystem::path root;
    std::mutex mutex;
    // The compressed form of each file as last served, by path, kept while its tag stays the same:
    // the game's code is compressed once, not on every load.
    std::map<std::string, Compressed> compressed;
    size_t compressedBytes = 0;
};

// Serves `root` at /korvish/play/ (and redirects /korvish/play there).
void Register(http::Router& router, const std::string& root);

}  // namespace korvish::play
