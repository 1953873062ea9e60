#include "server/play/StaticFiles.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace korvish::play {

namespace fs = std::filesystem;

namespace {

// Held compressed copies at most; past it the table starts again (the game is a few files).
constexpr size_t kMaxCompressedBytes = 64u << 20;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Percent-decoding of a path; nothing when it is malformed or decodes to a NUL byte.
std::optional<std::string> Decode(const std::string& raw) {
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '%') {
            if (i + 2 >= raw.size()) return std::nullopt;
            int hi = HexValue(raw[i + 1]), lo = HexValue(raw[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        if (c == '\0') return std::nullopt;
        out += c;
    }
    return out;
}

http::Response Plain(int status, const std::string& text) {
    http::Response r;
    r.status = status;
    r.contentType = "text/plain; charset=utf-8";
    r.body = text;
    return r;
}

std::string LowerCase(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::optional<fs::path> Resolve(const fs::path& root, const std::string& requestPath) {
    auto decoded = Decode(requestPath);
    if (!decoded) return std::nullopt;
    std::string rest = *decoded;
    if (rest.empty()) rest = "index.html";
    if (rest.front() == '/' || rest.find('\\') != std::string::npos) return std::nullopt;
    // Every segment is a plain name: no "..", no ".", no empty segment ("a//b").
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find('/', start);
        if (end == std::string::npos) end = rest.size();
        std::string segment = rest.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
        start = end + 1;
    }
    // A symbolic link inside the folder may still lead out of it: the real path must stay inside.
    std::error_code ec;
    fs::path realRoot = fs::canonical(root, ec);
    if (ec) return std::nullopt;
    fs::path real = fs::canonical(realRoot / rest, ec);
    if (ec) return std::nullopt;
    auto [rootEnd, realAt] = std::mismatch(realRoot.begin(), realRoot.end(), real.begin(), real.end());
    if (rootEnd != realRoot.end()) return std::nullopt;
    if (!fs::is_regular_file(real, ec)) return std::nullopt;
    return real;
}

std::string ContentTypeOf(const fs::path& file) {
    static const std::map<std::string, std::string> kTypes = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json; charset=utf-8"},
        {".wasm", "application/wasm"},
        {".data", "application/octet-stream"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".ogg", "audio/ogg"},
        {".wav", "audio/wav"},
        {".txt", "text/plain; charset=utf-8"},
        {".webmanifest", "application/manifest+json"},
    };
    auto it = kTypes.find(LowerCase(file.extension().string()));
    return it == kTypes.end() ? "application/octet-stream" : it->second;
}

bool WorthCompressing(const std::string& contentType) {
    return contentType.rfind("text/", 0) == 0 || contentType.rfind("application/json", 0) == 0 ||
           contentType == "application/wasm" || contentType == "application/octet-stream" ||
           contentType == "image/svg+xml" || contentType.rfind("font/", 0) == 0 ||
           contentType == "application/manifest+json" || contentType == "audio/wav";
}

bool AcceptsGzip(const std::string& acceptEncoding) {
    std::string header = LowerCase(acceptEncoding);
    size_t start = 0;
    while (start < header.size()) {
        size_t end = header.find(',', start);
        if (end == std::string::npos) end = header.size();
        std::string item = header.substr(start, end - start);
        start = end + 1;
        auto trim = [](std::string s) {
            while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.erase(s.begin());
            while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
            return s;
        };
        std::string coding = trim(item.substr(0, item.find(';')));
        if (coding != "gzip" && coding != "*") continue;
        auto q = item.find("q=");
        if (q == std::string::npos) return true;
        double value = std::strtod(item.c_str() + q + 2, nullptr);
        return value > 0;
    }
    return false;
}

std::string Gzip(const std::string& data) {
    z_stream stream{};
    // 15 + 16: a gzip header and trailer around the deflate stream.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("gzip: cannot start");
    std::string out(deflateBound(&stream, data.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    int result = deflate(&stream, Z_FINISH);
    size_t written = stream.total_out;
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("gzip: output did not fit");
    out.resize(written);
    return out;
}

StaticFiles::StaticFiles(fs::path root) : root(std::move(root)) {}

http::Response StaticFiles::Handle(const http::Request& request) {
    // A HEAD gets the GET's answer; the connection sends its headers alone.
    if (request.method != "GET" && request.method != "HEAD") {
        auto r = Plain(405, "GET or HEAD only\n");
        r.headers = {{"Allow", "GET, HEAD"}};
        return r;
    }
    const std::string prefix = kPrefix;
    if (request.path.rfind(prefix, 0) != 0) return Plain(404, "not found\n");
    auto file = Resolve(root, request.path.substr(prefix.size()));
    if (!file) return Plain(404, "not found\n");

    struct stat info{};
    if (::stat(file->c_str(), &info) != 0) return Plain(404, "not found\n");
    // A tag from size and change time: a rebuilt file gets a new one, so a browser that asks
    // again with the old one gets the new bytes, and an unchanged file costs a 304 only.
    std::ostringstream tag;
    tag << '"' << std::hex << static_cast<uint64_t>(info.st_size) << '-' << static_cast<uint64_t>(info.st_mtim.tv_sec)
        << '-' << static_cast<uint64_t>(info.st_mtim.tv_nsec) << '"';
    const std::string etag = tag.str();
    const std::string type = ContentTypeOf(*file);
    const bool compress = WorthCompressing(type) && AcceptsGzip(request.acceptEncoding);

    http::Response r;
    r.contentType = type;
    // The file names carry no version, so every use asks whether its copy is still the one.
    // The page is cross-origin isolated (it loads nothing from elsewhere), which is what lets a
    // browser give it shared memory: the threads of the game's threaded build.
    r.headers = {{"Cache-Control", "no-cache"},
                 {"ETag", etag},
                 {"X-Content-Type-Options", "nosniff"},
                 {"Cross-Origin-Opener-Policy", "same-origin"},
                 {"Cross-Origin-Embedder-Policy", "require-corp"},
                 {"Cross-Origin-Resource-Policy", "same-origin"}};
    if (WorthCompressing(type)) r.headers.emplace_back("Vary", "Accept-Encoding");
    if (!request.ifNoneMatch.empty() &&
        (request.ifNoneMatch == etag || request.ifNoneMatch.find(etag) != std::string::npos)) {
        r.status = 304;
        return r;
    }
    const std::string key = file->string();
    if (compress) {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = compressed.find(key);
        if (it != compressed.end() && it->second.etag == etag) {
            r.body = it->second.body;
            r.headers.emplace_back("Content-Encoding", "gzip");
            return r;
        }
    }
    std::ifstream in(*file, std::ios::binary);
    if (!in) return Plain(404, "not found\n");
    std::ostringstream bytes;
    bytes << in.rdbuf();
    r.body = bytes.str();
    if (compress) {
        std::string packed = Gzip(r.body);
        r.body = packed;
        r.headers.emplace_back("Content-Encoding", "gzip");
        std::lock_guard<std::mutex> lock(mutex);
        auto& held = compressed[key];
        compressedBytes -= held.body.size();
        if (compressedBytes + packed.size() > kMaxCompressedBytes) {
            compressed.clear();
            compressedBytes = 0;
        }
        compressed[key] = Compressed{etag, std::move(packed)};
        compressedBytes += compressed[key].body.size();
    }
    return r;
}

void Register(http::Router& router, const std::string& root) {
    auto files = std::make_shared<StaticFiles>(root);
    // Reading files waits on the disk: the reading lane, not the connection's thread.
    router.Prefix(kPrefix, [files](const http::Request& r) { return files->Handle(r); }, http::Lane::Read);
    router.Exact("/korvish/play", [](const http::Request&) {
        http::Response moved = Plain(301, "moved\n");
        moved.headers = {{"Location", kPrefix}};
        return moved;
    });
}

}  // namespace korvish::play
