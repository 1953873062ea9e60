/*
 * Runs a WebSocket client on a private io_context, so its handlers run only while that context is
 * polled. Open starts a Session, which resolves the host if needed, connects, upgrades, then reads
 * message after message while Flush writes queued texts one at a time. Failures go through End,
 * which reports the cause to the sink once. Aborted operations still complete later, so handlers
 * test `ended` before acting, and each holds a shared pointer that keeps its Session alive after
 * the transport has let go of it.
 */
#include "backend/rooms/WebSocketTransport.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>

namespace backend::rooms {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// One connection attempt lives in a Session; a new Open makes a new Session, so the handlers of
// an old one that are still queued only ever touch their own (closed) session.
struct Session : std::enable_shared_from_this<Session> {
  Session(asio::io_context& io, RoomEndpoint ep) : resolver(io), ws(io), endpoint(std::move(ep)) {}

  tcp::resolver resolver;
  websocket::stream<beast::tcp_stream> ws;
  RoomEndpoint endpoint;
  beast::flat_buffer readBuffer;
  websocket::response_type upgradeResponse;
  std::deque<std::string> writes;
  bool writing = false;
  bool open = false;
  bool opening = true;
  bool ended = false;
  TransportSink* sink = nullptr;

  void End(const std::string& cause) {
    // One lost connection can fail both the pending read and the pending write; the first to
    // arrive reports its cause and the second stops here.
    if (ended) return;
    ended = true;
    opening = open = false;
    writes.clear();
    beast::error_code ignored;
    // Closing the socket aborts whatever is pending; those handlers run in a later poll and find
    // `ended` set.
    beast::get_lowest_layer(ws).socket().close(ignored);
    // Called last, so a callback that opens a new connection finds this session already finished.
    if (sink && sink->onClosed) sink->onClosed(cause);
  }

  void Start() {
    auto self = shared_from_this();
    beast::error_code ec;
    auto address = asio::ip::make_address(endpoint.host, ec);
    // One deadline spans the connect and the upgrade: it is not renewed between them, and
    // OnHandshake lifts it.
    beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(WebSocketTransport::kOpenTimeoutSeconds));
    if (!ec) {
      tcp::endpoint target(address, endpoint.port);
      beast::get_lowest_layer(ws).async_connect(target, [self](beast::error_code e) { self->OnConnect(e); });
      return;
    }
    resolver.async_resolve(endpoint.host, std::to_string(endpoint.port),
                           [self](beast::error_code e, tcp::resolver::results_type results) {
                             if (self->ended) return;
                             if (e) return self->End("cannot resolve the room service's host: " + e.message());
                             beast::get_lowest_layer(self->ws).async_connect(
                                 results, [self](beast::error_code e2, const tcp::endpoint&) { self->OnConnect(e2); });
                           });
  }

  void OnConnect(beast::error_code e) {
    if (ended) return;
    if (e) return End("cannot connect to the room service: " + e.message());
    // Turns off Nagle's algorithm, so small frames are not held back to be merged with later ones.
    beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true));
    std::string device = endpoint.deviceId;
    // The decorator edits the upgrade request while async_handshake builds it, so it has to be set
    // before that call. An empty device id sends no device header.
    ws.set_option(websocket::stream_base::decorator([device](websocket::request_type& req) {
      req.set(beast::http::field::user_agent, "korvish");
      if (!device.empty()) req.set("X-Korvish-Device", device);
    }));
    auto self = shared_from_this();
    std::string hostHeader = endpoint.host + ":" + std::to_string(endpoint.port);
    ws.async_handshake(upgradeResponse, hostHeader, endpoint.path,
                       [self](beast::error_code e2) { self->OnHandshake(e2); });
  }

  void OnHandshake(beast::error_code e) {
    if (ended) return;
    if (e) {
      // A service that answers with plain HTTP, say 403, is reported by that status, which tells
      // more than the stream's general error.
      unsigned status = upgradeResponse.result_int();
      if (status != 0 && status != 101)
        return End("the room service refused the connection with HTTP " + std::to_string(status));
      return End("the room service's upgrade failed: " + e.message());
    }
    // From here the stream's own time-outs watch the connection; the service pings it.
    beast::get_lowest_layer(ws).expires_never();
    websocket::stream_base::timeout t = websocket::stream_base::timeout::suggested(beast::role_type::client);
    // With keep-alive pings on, Beast pings after half the idle time, here 15 quiet seconds, and
    // gives the connection up at 30 if nothing comes back.
    t.idle_timeout = std::chrono::seconds(30);
    t.keep_alive_pings = true;
    ws.set_option(t);
    ws.text(true);
    // The limit is 1,048,576 bytes; a larger incoming message fails the read and so ends the
    // connection.
    ws.read_message_max(1 << 20);
    opening = false;
    // Set before onOpen, because a Send made inside that callback reaches Flush, which writes
    // nothing until `open` is true.
    open = true;
    if (sink && sink->onOpen) sink->onOpen();
    Read();
    // Starts on texts that Send queued during connecting. If onOpen has already started a write,
    // this returns at once and that write's handler carries on.
    Flush();
  }

  void Read() {
    auto self = shared_from_this();
    ws.async_read(readBuffer, [self](beast::error_code e, std::size_t) {
      if (self->ended) return;
      if (e) {
        if (e == websocket::error::closed) {
          std::string reason = self->ws.reason().reason.c_str();
          return self->End(reason.empty() ? "the room service closed the connection" : reason);
        }
        return self->End("the connection to the room service was lost: " + e.message());
      }
      std::string text = beast::buffers_to_string(self->readBuffer.data());
      // async_read appends to the buffer, so the old message must be consumed or it would come
      // back at the front of the next one.
      self->readBuffer.consume(self->readBuffer.size());
      if (self->sink && self->sink->onText) self->sink->onText(std::move(text));
      // onText may have closed the transport, hence the second look at `ended`. Asking again only
      // here also keeps a single read outstanding, as Beast requires.
      if (!self->ended) self->Read();
    });
  }

  void Flush() {
    // Beast allows one write at a time: `writing` holds further texts back, and the write's
    // handler calls Flush again for the next.
    if (!open || writing || writes.empty()) return;
    writing = true;
    auto self = shared_from_this();
    // asio::buffer points at the text without copying it, so the pop waits for the handler. Send
    // may append meanwhile, since a deque's push_back leaves references to its elements valid.
    ws.async_write(asio::buffer(writes.front()), [self](beast::error_code e, std::size_t) {
      self->writing = false;
      if (self->ended) return;
      if (e) return self->End("the connection to the room service was lost: " + e.message());
      self->writes.pop_front();
      self->Flush();
    });
  }
};

struct WebSocketTransport::Impl {
  asio::io_context io;
  TransportSink sink;
  std::shared_ptr<Session> session;

  void Drop() {
    if (!session) return;
    // Detaching the sink first makes End silent, so dropping a session never calls onClosed.
    session->sink = nullptr;
    session->End("closed");
    session.reset();
  }
};

WebSocketTransport::WebSocketTransport() : impl_(std::make_unique<Impl>()) {}

WebSocketTransport::~WebSocketTransport() {
  impl_->Drop();
  // Let the aborted operations finish while everything they hold is still alive.
  impl_->io.restart();
  impl_->io.poll();
}

void WebSocketTransport::SetSink(TransportSink sink) {
  impl_->sink = std::move(sink);
  // The session points at the stored sink rather than owning one, so new callbacks apply to a live
  // connection too.
  if (impl_->session) impl_->session->sink = &impl_->sink;
}

void WebSocketTransport::Open(const RoomEndpoint& endpoint) {
  impl_->Drop();
  impl_->session = std::make_shared<Session>(impl_->io, endpoint);
  impl_->session->sink = &impl_->sink;
  impl_->session->Start();
}

void WebSocketTransport::Send(std::string text) {
  auto& s = impl_->session;
  // Text is discarded once the session has ended or if there is none; during connecting it is
  // queued instead.
  if (!s || s->ended) return;
  s->writes.push_back(std::move(text));
  s->Flush();
}

void WebSocketTransport::Close() {
  auto& s = impl_->session;
  if (!s) return;
  if (s->open && !s->ended) {
    // A polite close when the socket is up; the handler has nothing left to report.
    s->sink = nullptr;
    s->ended = true;
    // The handler's copy keeps the session alive past the reset below until the closing handshake
    // is over and the socket can be closed.
    auto keep = s;
    s->ws.async_close(websocket::close_code::normal, [keep](beast::error_code) {
      beast::error_code ignored;
      beast::get_lowest_layer(keep->ws).socket().close(ignored);
    });
    s.reset();
    return;
  }
  impl_->Drop();
}

void WebSocketTransport::Poll() {
  // An io_context that runs out of work stops, and poll then returns at once; without the restart,
  // a connection opened after an idle frame would make no progress.
  if (impl_->io.stopped()) impl_->io.restart();
  impl_->io.poll();
}

bool WebSocketTransport::HasPending() const {
  auto& s = impl_->session;
  // An open connection that is merely waiting for incoming frames does not count as pending.
  return s && !s->ended && (s->opening || s->writing || !s->writes.empty());
}

}  // namespace backend::rooms
