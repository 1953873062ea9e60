#include "backend/rooms/WebSocketTransport.h"
// The desktop's; the browser build's WebSocket is WebSocketTransportBrowser.cpp.
#ifndef __EMSCRIPTEN__

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <deque>
#include <map>
#include <type_traits>

namespace backend::rooms {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

using PlainStream = websocket::stream<beast::tcp_stream>;
using TlsStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// Why a TLS handshake failed, in words a player's log can use: the verification's own reason
// when the certificate was the trouble.
std::string TlsFailure(SSL* ssl, const beast::error_code& e) {
  long verify = ssl ? SSL_get_verify_result(ssl) : X509_V_OK;
  if (verify != X509_V_OK)
    return std::string("the server's certificate could not be verified: ") + X509_verify_cert_error_string(verify);
  return "the TLS handshake failed: " + e.message();
}

}  // namespace

// The parts of a connection attempt that do not depend on the stream kind.
struct SessionBase {
  virtual ~SessionBase() = default;
  virtual void Start() = 0;
  virtual void End(const std::string& cause) = 0;
  virtual void Flush() = 0;
  virtual void PoliteClose(std::shared_ptr<SessionBase> keep) = 0;

  RoomEndpoint endpoint;
  std::deque<std::string> writes;
  bool writing = false;
  bool open = false;
  bool opening = true;
  bool ended = false;
  TransportSink* sink = nullptr;
};

// One connection attempt lives in a Session; a new Open makes a new Session, so the handlers of
// an old one that are still queued only ever touch their own (closed) session. Over TLS the same
// steps run with the TLS handshake between the connect and the upgrade; the time-out of the
// opening covers all three.
template <class Stream>
struct Session : SessionBase, std::enable_shared_from_this<Session<Stream>> {
  static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;

  Session(asio::io_context& io, ssl::context* tls, RoomEndpoint ep) : resolver(io), ws(MakeStream(io, tls)) {
    endpoint = std::move(ep);
  }

  static Stream MakeStream(asio::io_context& io, ssl::context* tls) {
    if constexpr (kTls) return Stream(io, *tls);
    else return Stream(io);
  }

  tcp::resolver resolver;
  Stream ws;
  beast::flat_buffer readBuffer;
  websocket::response_type upgradeResponse;

  void End(const std::string& cause) override {
    if (ended) return;
    ended = true;
    opening = open = false;
    writes.clear();
    beast::error_code ignored;
    beast::get_lowest_layer(ws).socket().close(ignored);
    if (sink && sink->onClosed) sink->onClosed(cause);
  }

  void Start() override {
    auto self = this->shared_from_this();
    beast::error_code ec;
    auto address = asio::ip::make_address(endpoint.host, ec);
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
    beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true));
    if constexpr (kTls) {
      // The certificate must name the host we asked for: by name (with SNI, so a server of
      // several names offers the right one) or by IP address.
      // OpenSSL checks the name itself, so a mismatch fails with its own reason.
      auto& tlsStream = ws.next_layer();
      SSL* handle = tlsStream.native_handle();
      beast::error_code ipError;
      asio::ip::make_address(endpoint.host, ipError);
      bool named = ipError ? SSL_set_tlsext_host_name(handle, endpoint.host.c_str()) == 1 &&
                                 SSL_set1_host(handle, endpoint.host.c_str()) == 1
                           : X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(handle), endpoint.host.c_str()) == 1;
      if (!named) return End("the TLS handshake failed: the host name " + endpoint.host + " cannot be checked");
      tlsStream.set_verify_mode(ssl::verify_peer);
      auto self = this->shared_from_this();
      tlsStream.async_handshake(ssl::stream_base::client, [self](beast::error_code e2) {
        if (self->ended) return;
        if (e2) return self->End(TlsFailure(self->ws.next_layer().native_handle(), e2));
        self->Upgrade();
      });
    } else {
      Upgrade();
    }
  }

  void Upgrade() {
    std::string device = endpoint.deviceId;
    ws.set_option(websocket::stream_base::decorator([device](websocket::request_type& req) {
      req.set(beast::http::field::user_agent, "korvish");
      if (!device.empty()) req.set("X-Korvish-Device", device);
    }));
    auto self = this->shared_from_this();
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
    auto self = this->shared_from_this();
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
      self->readBuffer.consume(self->readBuffer.size());
      if (self->sink && self->sink->onText) self->sink->onText(std::move(text));
      if (!self->ended) self->Read();
    });
  }

  void Flush() override {
    if (!open || writing || writes.empty()) return;
    writing = true;
    auto self = this->shared_from_this();
    ws.async_write(asio::buffer(writes.front()), [self](beast::error_code e, std::size_t) {
      self->writing = false;
      if (self->ended) return;
      if (e) return self->End("the connection to the room service was lost: " + e.message());
      self->writes.pop_front();
      self->Flush();
    });
  }

  void PoliteClose(std::shared_ptr<SessionBase> keep) override {
    ws.async_close(websocket::close_code::normal, [this, keep](beast::error_code) {
      beast::error_code ignored;
      beast::get_lowest_layer(ws).socket().close(ignored);
    });
  }
};

struct WebSocketTransport::Impl {
  asio::io_context io;
  TransportSink sink;
  std::shared_ptr<SessionBase> session;
  // One TLS context per authority file: loading the system's store takes a while, and a context
  // holds it for every connection after the first.
  std::map<std::string, std::unique_ptr<ssl::context>> tlsContexts;

  // The context for `caFile`, or nullptr with `error` when the file cannot be read.
  ssl::context* TlsContext(const std::string& caFile, std::string& error) {
    auto it = tlsContexts.find(caFile);
    if (it != tlsContexts.end()) return it->second.get();
    auto context = std::make_unique<ssl::context>(ssl::context::tls_client);
    context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                         ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    beast::error_code ec;
    context->set_default_verify_paths(ec);
    if (!caFile.empty()) {
      context->load_verify_file(caFile, ec);
      if (ec) {
        error = "cannot read the certificate authority file " + caFile + ": " + ec.message();
        return nullptr;
      }
    }
    return tlsContexts.emplace(caFile, std::move(context)).first->second.get();
  }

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
  if (endpoint.tls) {
    std::string error;
    ssl::context* context = impl_->TlsContext(endpoint.caFile, error);
    if (!context) {
      // Never a plain connection instead: the attempt ends, on the next poll like any other end.
      auto failed = std::make_shared<Session<PlainStream>>(impl_->io, nullptr, endpoint);
      failed->sink = &impl_->sink;
      impl_->session = failed;
      asio::post(impl_->io, [failed, error] { failed->End(error); });
      return;
    }
    impl_->session = std::make_shared<Session<TlsStream>>(impl_->io, context, endpoint);
  } else {
    impl_->session = std::make_shared<Session<PlainStream>>(impl_->io, nullptr, endpoint);
  }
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
    s->PoliteClose(s);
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
#endif
