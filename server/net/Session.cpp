#include "server/net/Session.h"

#include "server/net/WebSocket.h"
#include "server/http/Text.h"

#include <utility>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace korvish::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t kReadSize = 64 * 1024;
// After a refusal the rest of what the client sends is read and dropped for a short while, so the
// answer is not lost to a reset; a client that keeps sending is cut off.
constexpr int kLingerSeconds = 2;
constexpr std::size_t kLingerBytes = 1 << 20;

// The answer to a parser failure, or 0 when the connection just ends.
int StatusOf(const beast::error_code& ec) {
    // The specific cases come before the category test because they share its category and would
    // otherwise become 400. Socket errors belong to another category and give 0.
    if (ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message) return 0;
    if (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow) return 431;
    if (ec == bhttp::error::body_limit) return 413;
    if (ec.category() == bhttp::make_error_code(bhttp::error::bad_target).category()) return 400;
    return 0;
}

// The table counts a device's WebSockets under a short hash of the device's digest.
uint64_t DeviceDigest(const std::string& device) {
    uint64_t h = std::hash<std::string>{}(device);
    return h ? h : 1;
}

}  // namespace

Session::Session(tcp::socket socket, const http::Router& router, const Settings& settings, Lanes lanes,
                 ConnectionTable& table, std::shared_ptr<ConnectionTable::Entry> entry, ssl::context* tlsContext)
    // Over TLS the socket goes to the TLS stream below and this one stays empty.
    : stream(tlsContext ? beast::tcp_stream(socket.get_executor()) : beast::tcp_stream(std::move(socket))),
      // The buffer holds at most one header block, chunk line or trailer block at a time.
      buffer(settings.headerLimit + 1024),
      router(router),
      settings(settings),
      lanes(lanes),
      table(table),
      entry(std::move(entry)),
      peer(this->entry->address) {
    if (tlsContext) tls.emplace(std::move(socket), *tlsContext);
}

Session::~Session() {
    if (entry) table.Remove(*entry);
}

void Session::CloseSoon() {
    asio::post(Tcp().get_executor(), [self = shared_from_this()] { self->Close(); });
}

void Session::CloseNow() { Close(); }

void Session::Start() {
    if (!tls) {
        asio::dispatch(Tcp().get_executor(), beast::bind_front_handler(&Session::Read, shared_from_this()));
        return;
    }
    // The handshake first, within the idle time; a client that does not complete it is closed.
    asio::dispatch(Tcp().get_executor(), [self = shared_from_this()] {
        self->Tcp().expires_after(std::chrono::seconds(self->settings.idleSeconds));
        self->tls->async_handshake(ssl::stream_base::server, [self](beast::error_code ec) {
            if (ec) return self->Close();
            self->Read();
        });
    });
}

void Session::Read() {
    parser.emplace();
    parser->header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(settings.headerLimit, UINT32_MAX)));
    parser->body_limit(settings.bodyLimit);
    consumed = 0;
    headerBytes = 0;
    Tcp().expires_after(std::chrono::seconds(settings.idleSeconds));
    if (buffer.size() == 0) table.Idle(*entry);  // waiting for a request: first to go at a cap
    Parse();
}

void Session::Parse() {
    try {
        while (!parser->is_done()) {
            if (buffer.size() == 0) return ReadMore();
            beast::error_code ec;
            std::size_t used = parser->put(buffer.data(), ec);
            buffer.consume(used);
            consumed += used;
            // The parser stops once after the header, before it takes body bytes, so consumed is
            // the header's exact length at this point.
            if (parser->is_header_done() && headerBytes == 0) headerBytes = consumed;
            // Subtracting header and body leaves the chunk framing and trailers, which body_limit
            // does not count. A body sent as the single chunk "hello" takes 15 bytes with its size
            // line, line ends and closing zero chunk, so 10 of them count here.
            if (headerBytes && consumed - headerBytes - parser->get().body().size() > settings.headerLimit)
                return Refuse(431, "chunk framing or trailers too large");
            if (ec == bhttp::error::need_more) {
                // The parser wants a longer piece but the buffer is full (8192 + 1024 = 9216 bytes
                // by default), so reading on cannot help.
                if (buffer.size() >= buffer.max_size()) return Refuse(431, "request line, header or chunk line too large");
                return ReadMore();
            }
            if (ec) {
                int status = StatusOf(ec);
                if (status == 0) return Close();
                return Refuse(status, status == 400 ? "malformed request" : "request too large");
            }
        }
    } catch (const std::length_error&) {
        // This clause stands first because std::length_error is a std::exception too and would get
        // 400 below.
        return Refuse(431, "header field too large");
    } catch (const std::exception&) {
        return Refuse(400, "malformed request");
    }
    Handle();
}

void Session::ReadMore() {
    std::size_t room = std::min(kReadSize, buffer.max_size() - buffer.size());
    auto done = beast::bind_front_handler(&Session::OnSome, shared_from_this());
    if (tls) tls->async_read_some(buffer.prepare(room), std::move(done));
    else stream.async_read_some(buffer.prepare(room), std::move(done));
}

void Session::OnSome(beast::error_code ec, std::size_t n) {
    buffer.commit(n);
    // From the first byte on, the table can no longer pick this connection as idle.
    if (n > 0) table.Busy(*entry);
    // The client has stopped sending. A message that is complete at this point is still handled;
    // one cut off halfway is closed without an answer.
    if (ec == asio::error::eof && parser->got_some()) {
        beast::error_code eof;
        parser->put_eof(eof);
        if (!eof && parser->is_done()) return Handle();
        return Close();
    }
    if (ec) return Close();
    Parse();
}

std::string Session::ClientAddress(const Parser::value_type& req) const {
    if (settings.trustedProxies.Empty()) return peer;
    // A header sent more than once reads as one list, in the order of the fields.
    std::string forwardedFor;
    for (auto range = req.equal_range("X-Forwarded-For"); range.first != range.second; ++range.first) {
        if (!forwardedFor.empty()) forwardedFor += ',';
        forwardedFor.append(range.first->value().data(), range.first->value().size());
    }
    std::string_view realIp;
    if (auto it = req.find("X-Real-IP"); it != req.end()) realIp = std::string_view(it->value().data(), it->value().size());
    return settings.trustedProxies.ClientOf(peer, forwardedFor, realIp);
}

void Session::Handle() {
    auto& req = parser->get();
    http::Request request;
    request.method = std::string(req.method_string());
    // Whatever answers a HEAD (the static files answer it as a GET), Write leaves the body out.
    answeringHead = req.method() == bhttp::verb::head;
    std::string_view target(req.target().data(), req.target().size());
    size_t q = target.find('?');
    request.path = std::string(target.substr(0, q));
    if (q != std::string_view::npos) request.query = std::string(target.substr(q + 1));
    if (auto it = req.find("X-Korvish-Device"); it != req.end()) {
        request.hasDevice = true;
        request.device = std::string(it->value());
    }
    if (auto it = req.find("Idempotency-Key"); it != req.end()) {
        request.hasIdempotencyKey = true;
        request.idempotencyKey = std::string(it->value());
    }
    request.peerAddress = peer;
    request.remoteAddress = ClientAddress(req);
    request.overTls = tls.has_value();
    if (!request.overTls && settings.trustedProxies.Trusts(peer))
        if (auto it = req.find("X-Forwarded-Proto"); it != req.end()) request.overTls = it->value() == "https";
    if (auto it = req.find(bhttp::field::cookie); it != req.end()) request.cookie = std::string(it->value());
    if (auto it = req.find("X-Korvish-Csrf"); it != req.end()) request.csrfToken = std::string(it->value());
    if (auto it = req.find(bhttp::field::content_type); it != req.end()) request.contentType = std::string(it->value());
    if (auto it = req.find(bhttp::field::accept_encoding); it != req.end())
        request.acceptEncoding = std::string(it->value());
    if (auto it = req.find(bhttp::field::if_none_match); it != req.end()) request.ifNoneMatch = std::string(it->value());
    for (auto range = req.equal_range(bhttp::field::sec_websocket_protocol); range.first != range.second; ++range.first) {
        if (!request.webSocketProtocol.empty()) request.webSocketProtocol += ',';
        request.webSocketProtocol.append(range.first->value().data(), range.first->value().size());
    }
    request.body = req.body();
    if (const http::UpgradeHandler* upgrade = router.FindUpgrade(request.path)) return Upgrade(*upgrade, request);
    bool keepAlive = req.keep_alive();
    unsigned version = req.version();
    http::Lane lane = router.LaneOf(request);
    if (lane == http::Lane::Inline) return Write(Run(request), keepAlive, version, false);
    // The handler may wait on the database: it runs on a lane's thread and the answer comes back
    // to this connection's thread. The idle timer waits meanwhile; the queue is bounded instead.
    Tcp().expires_never();
    auto self = shared_from_this();
    auto job = [self, request = std::move(request), keepAlive, version] {
        auto response = std::make_shared<http::Response>(self->Run(request));
        asio::post(self->Tcp().get_executor(), [self, response, keepAlive, version] {
            self->Write(*response, keepAlive, version, false);
        });
    };
    util::WorkQueue& queue = lane == http::Lane::Write ? lanes.writes : lane == http::Lane::Slow ? lanes.slow : lanes.reads;
    if (!queue.Post(std::move(job))) {
        http::Response busy;
        busy.status = 503;
        busy.body = "{\"code\":503,\"data\":\"\",\"description\":\"server busy; nothing was changed, try again\"}";
        Write(busy, keepAlive, version, false);
    }
}

http::Response Session::Run(const http::Request& request) const {
    try {
        return router.Dispatch(request);
    } catch (const std::exception& e) {
        // Handlers answer their own failures; this only keeps the thread alive.
        std::fprintf(stderr, "error: %s from %s: %s\n", request.path.c_str(), request.remoteAddress.c_str(), e.what());
        http::Response response;
        response.status = 500;
        response.body = "{\"code\":500,\"data\":\"\",\"description\":\"internal error\"}";
        return response;
    }
}

void Session::Upgrade(const http::UpgradeHandler& upgrade, const http::Request& request) {
    auto& req = parser->get();
    if (!IsWebSocketUpgrade(req)) {
        http::Response r;
        r.status = 426;
        r.body = "{\"code\":426,\"data\":\"\",\"description\":\"this path takes WebSocket connections only\"}";
        return Write(r, false, req.version(), false);
    }
    // Through a trusted proxy the WebSocket is one client's: it counts toward that client's cap.
    if (request.remoteAddress != peer && !table.Claim(*entry, request.remoteAddress)) {
        http::Response r;
        r.status = 503;
        r.body = "{\"code\":503,\"data\":\"\",\"description\":\"too many connections from this address\"}";
        return Write(r, false, req.version(), false);
    }
    // The upgrade's check looks the device up in the database: it runs on the reading lane, and the
    // connection goes on on its own thread with the answer.
    Tcp().expires_never();
    auto job = [self = shared_from_this(), &upgrade, request] {
        auto answer = std::make_shared<http::UpgradeAnswer>();
        try {
            *answer = upgrade(request);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "error: %s from %s: %s\n", request.path.c_str(), request.remoteAddress.c_str(),
                         e.what());
            http::Response failed;
            failed.status = 500;
            failed.body = "{\"code\":500,\"data\":\"\",\"description\":\"internal error\"}";
            answer->refusal = failed;
        }
        asio::post(self->Tcp().get_executor(), [self, answer] { self->Upgraded(std::move(*answer)); });
    };
    if (!lanes.reads.Post(std::move(job))) {
        http::Response busy;
        busy.status = 503;
        busy.body = "{\"code\":503,\"data\":\"\",\"description\":\"server busy; try again\"}";
        Write(busy, false, req.version(), false);
    }
}

void Session::Upgraded(http::UpgradeAnswer answer) {
    auto& req = parser->get();
    if (answer.refusal) return Write(*answer.refusal, false, req.version(), false);
    if (const char* why = table.ClaimSocket(*entry, answer.deviceKey.empty() ? 0 : DeviceDigest(answer.deviceKey))) {
        http::Response r;
        r.status = 503;
        r.body = std::string("{\"code\":503,\"data\":\"\",\"description\":\"") + why + "\"}";
        return Write(r, false, req.version(), false);
    }
    // From here the WebSocket owns the connection; this HTTP connection object lets go of it.
    if (tls) StartWebSocket(std::move(*tls), parser->release(), std::move(answer), table, std::move(entry));
    else StartWebSocket(std::move(stream), parser->release(), std::move(answer), table, std::move(entry));
}

// `why` goes into the JSON unescaped, so it must hold no quotes or backslashes; the callers pass
// fixed texts. Version 11 means HTTP/1.1, given outright because the parser is gone by then.
void Session::Refuse(int status, const char* why) {
    http::Response r;
    r.status = status;
    r.body = std::string("{\"code\":") + std::to_string(status) + ",\"data\":\"\",\"description\":\"" + why + "\"}";
    parser.reset();  // what the refused request held goes now
    Write(r, false, 11, true);
}

void Session::Write(const http::Response& r, bool keepAlive, unsigned version, bool refusal) {
    Tcp().expires_after(std::chrono::seconds(settings.idleSeconds));
    auto res = std::make_shared<bhttp::response<bhttp::string_body>>(static_cast<bhttp::status>(r.status), version);
    res->set(bhttp::field::server, "korvish-server");
    res->set(bhttp::field::content_type, r.contentType);
    res->set(bhttp::field::cache_control, "no-store");
    // API answers are never cached; a handler that says otherwise (static files) replaces that.
    for (const auto& [name, value] : r.headers) {
        if (beast::iequals(name, "Cache-Control"))
            res->set(bhttp::field::cache_control, value);
        else
            res->insert(name, value);
    }
    res->keep_alive(keepAlive);
    res->body() = r.body;
    res->prepare_payload();
    const bool head = std::exchange(answeringHead, false);
    auto serializer = std::make_shared<bhttp::response_serializer<bhttp::string_body>>(*res);
    auto done = [self = shared_from_this(), res, serializer, keepAlive, refusal](beast::error_code ec, std::size_t) {
        if (ec) return self->Close();
        if (refusal) return self->Linger();
        if (!keepAlive) return self->Close();
        self->Read();
    };
    // The answer to a HEAD is the headers alone, Content-Length the GET's.
    if (head) {
        if (tls) bhttp::async_write_header(*tls, *serializer, std::move(done));
        else bhttp::async_write_header(stream, *serializer, std::move(done));
    } else if (tls) {
        bhttp::async_write(*tls, *serializer, std::move(done));
    } else {
        bhttp::async_write(stream, *serializer, std::move(done));
    }
}

void Session::Linger() {
    beast::error_code ec;
    Tcp().socket().shutdown(tcp::socket::shutdown_send, ec);
    buffer.consume(buffer.size());
    drained = 0;
    Tcp().expires_after(std::chrono::seconds(kLingerSeconds));
    Drain();
}

void Session::Drain() {
    auto room = buffer.prepare(std::min<std::size_t>(4096, buffer.max_size()));
    auto done = [self = shared_from_this()](beast::error_code ec, std::size_t n) {
        self->drained += n;
        if (ec || self->drained > kLingerBytes) return self->Close();
        self->Drain();
    };
    if (tls) tls->async_read_some(room, std::move(done));
    else stream.async_read_some(room, std::move(done));
}

void Session::Close() {
    beast::error_code ec;
    Tcp().socket().shutdown(tcp::socket::shutdown_send, ec);
    Tcp().socket().close(ec);
}

}  // namespace korvish::net
