#pragma once
// A router for the connection fuzz targets: one path per lane, answered with what the request
// brought, and a WebSocket service at /ws that sends each text frame back ("close" closes it).
// What reaches a handler is checked against the limits the connection promises.
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "server/http/ClientAddress.h"
#include "server/http/Router.h"
#include "server/net/Server.h"

namespace korvish::fuzz {

inline bool ValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 99;
        if (n == 99 || i + n >= s.size()) return false;
        uint32_t cp = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; k <= n; ++k) {
            auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

inline net::Settings EchoSettings() {
    net::Settings s;
    s.headerLimit = 2048;  // small, so that inputs reach it
    s.bodyLimit = 1024;
    std::string error;
    if (!s.trustedProxies.Add("127.0.0.0/8", error)) std::abort();
    return s;
}

constexpr size_t kEchoFrameBytes = 1024;

// Every call in the order the transport promises: OnOpen once, frames, OnClose once, then nothing.
class EchoSocket : public http::SocketHandler {
public:
    explicit EchoSocket(std::shared_ptr<http::SocketLink> link) : link(std::move(link)) {}
    void OnOpen() override {
        if (opened || closed) std::abort();
        opened = true;
    }
    bool OnText(std::string_view text) override {
        if (!opened || closed) std::abort();
        // Frames up to four times the limit (16 KB at least) reach the service; longer ones never.
        if (text.size() > 16 * 1024) std::abort();
        if (!ValidUtf8(text)) std::abort();
        if (text == "close") {
            link->Close(std::make_shared<const std::string>("bye"));
            return false;
        }
        link->Send(std::make_shared<const std::string>(text));
        return true;
    }
    void OnBadFrame(const char* why) override {
        if (!opened || closed || !why || !*why) std::abort();
    }
    void OnClose() override {
        if (!opened || closed) std::abort();
        closed = true;
        link.reset();
    }

private:
    std::shared_ptr<http::SocketLink> link;
    bool opened = false, closed = false;
};

inline void CheckRequest(const http::Request& r, const net::Settings& settings) {
    if (r.body.size() > settings.bodyLimit) std::abort();
    if (r.path.find('?') != std::string::npos) std::abort();
    // Behind the trusted peer the client is the peer or an address in canonical form.
    if (r.remoteAddress != r.peerAddress && http::CanonicalAddress(r.remoteAddress) != r.remoteAddress) std::abort();
}

inline http::Response Echo(const http::Request& r) {
    http::Response out;
    out.contentType = "text/plain";
    out.body = r.method + " " + r.path + "?" + r.query + "\n" + r.remoteAddress + "\n" + r.device + "\n" + r.body;
    return out;
}

inline http::Router EchoRouter(const net::Settings& settings) {
    http::Router router;
    auto handler = [&settings](const http::Request& r) {
        CheckRequest(r, settings);
        return Echo(r);
    };
    router.Exact("/inline", handler);
    router.Exact("/read", handler, http::Lane::Read);
    router.Exact("/write", handler, http::Lane::Write);
    router.Prefix("/slow/", handler, http::Lane::Slow);
    router.Upgrade("/ws", [&settings](const http::Request& r) {
        CheckRequest(r, settings);
        http::UpgradeAnswer answer;
        if (r.query == "refuse") {
            http::Response no;
            no.status = 403;
            answer.refusal = no;
            return answer;
        }
        answer.limits.maxFrameBytes = kEchoFrameBytes;
        answer.limits.maxQueueFrames = 8;  // small, so that a burst of echoes overflows it
        answer.limits.overflowFrame = std::make_shared<const std::string>("overflow");
        answer.open = [](std::shared_ptr<http::SocketLink> link) { return std::make_shared<EchoSocket>(std::move(link)); };
        return answer;
    });
    return router;
}

}  // namespace korvish::fuzz
