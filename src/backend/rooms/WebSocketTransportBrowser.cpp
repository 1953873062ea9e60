// The browser build's room-service transport: the page's own WebSocket. The browser reports
// open, frames and close between frames; they are queued and handed to the sink in Poll(), so
// nothing reaches the game outside the frame's poll, as on the desktop.
// A page's WebSocket cannot carry the X-Korvish-Device header the desktop sends with the upgrade,
// and the credential must not go into its URL (URLs reach logs). So Open first asks the web API
// (same origin, with the header, through fetch) for an upgrade ticket, good for one upgrade and a
// few seconds, and offers it as a subprotocol beside "korvish".
#ifdef __EMSCRIPTEN__
#include <emscripten/fetch.h>
#include <emscripten/websocket.h>

#include <cstring>
#include <deque>
#include <nlohmann/json.hpp>

#include "backend/rooms/WebSocketTransport.h"

namespace backend::rooms {

struct WebSocketTransport::Impl {
  struct Event {
    enum Kind { Opened, Text, Closed } kind;
    std::string text;
  };
  TransportSink sink;
  EMSCRIPTEN_WEBSOCKET_T socket = 0;
  bool connecting = false;
  std::deque<Event> events;
  RoomEndpoint endpoint;
  emscripten_fetch_t* ticketFetch = nullptr;
  std::string deviceHeader[2];  // kept alive for the fetch's header pointers
  const char* headers[3] = {nullptr, nullptr, nullptr};

  void Fail(std::string cause) {
    connecting = false;
    events.push_back({Event::Closed, std::move(cause)});
  }

  // The web API's answer to `upgradeticket`: the ticket, or why there is none.
  static std::string TicketOf(const emscripten_fetch_t* fetch, std::string& why) {
    std::string body(fetch->data ? fetch->data : "", fetch->data ? static_cast<size_t>(fetch->numBytes) : 0);
    if (fetch->status == 0) {
      why = "the upgrade ticket request got no answer";
      return {};
    }
    auto j = nlohmann::json::parse(body, nullptr, false);
    if (!j.is_object() || j.value("code", 0) != 200 || !j["data"].is_object() || !j["data"]["Ticket"].is_string()) {
      why = "no upgrade ticket (HTTP " + std::to_string(fetch->status) + ")";
      if (j.is_object() && j["description"].is_string()) why += ": " + j["description"].get<std::string>();
      return {};
    }
    return j["data"]["Ticket"].get<std::string>();
  }

  static void OnTicket(emscripten_fetch_t* fetch) {
    auto* self = static_cast<Impl*>(fetch->userData);
    if (fetch != self->ticketFetch) return;
    std::string why;
    std::string ticket = TicketOf(fetch, why);
    self->ticketFetch = nullptr;
    emscripten_fetch_close(fetch);
    if (ticket.empty()) return self->Fail(why);
    self->OpenSocket(ticket);
  }

  void RequestTicket() {
    std::string url = std::string(endpoint.tls ? "https://" : "http://") + endpoint.host + ":" +
                      std::to_string(endpoint.port) + "/korvish/web/api/upgradeticket";
    deviceHeader[0] = "X-Korvish-Device";
    deviceHeader[1] = endpoint.deviceId;
    headers[0] = deviceHeader[0].c_str();
    headers[1] = deviceHeader[1].c_str();
    emscripten_fetch_attr_t attr;
    emscripten_fetch_attr_init(&attr);
    std::strcpy(attr.requestMethod, "GET");
    attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
    attr.requestHeaders = headers;
    attr.timeoutMSecs = 15000;
    attr.userData = this;
    attr.onsuccess = OnTicket;
    attr.onerror = OnTicket;
    connecting = true;
    ticketFetch = emscripten_fetch(&attr, url.c_str());
    if (!ticketFetch) Fail("the browser refused the upgrade ticket request");
  }

  void OpenSocket(const std::string& ticket) {
    std::string url = endpoint.Describe();
    // The page's WebSocket takes the offers as a comma-separated list.
    std::string protocols = "korvish,korvish-ticket." + ticket;
    EmscriptenWebSocketCreateAttributes attr;
    emscripten_websocket_init_create_attributes(&attr);
    attr.url = url.c_str();
    attr.protocols = protocols.c_str();
    attr.createOnMainThread = EM_TRUE;
    EMSCRIPTEN_WEBSOCKET_T created = emscripten_websocket_new(&attr);
    if (created <= 0) return Fail("the browser refused to open " + url);
    socket = created;
    connecting = true;
    emscripten_websocket_set_onopen_callback(socket, this, OnOpen);
    emscripten_websocket_set_onmessage_callback(socket, this, OnMessage);
    emscripten_websocket_set_onclose_callback(socket, this, OnClose);
  }

  static EM_BOOL OnOpen(int, const EmscriptenWebSocketOpenEvent*, void* user) {
    auto* self = static_cast<Impl*>(user);
    self->connecting = false;
    self->events.push_back({Event::Opened, {}});
    return EM_TRUE;
  }
  static EM_BOOL OnMessage(int, const EmscriptenWebSocketMessageEvent* e, void* user) {
    if (!e->isText) return EM_TRUE;  // the room service speaks text frames only
    // numBytes counts the text's terminating NUL.
    size_t n = e->numBytes > 0 ? e->numBytes - 1 : 0;
    static_cast<Impl*>(user)->events.push_back({Event::Text, std::string(reinterpret_cast<const char*>(e->data), n)});
    return EM_TRUE;
  }
  static EM_BOOL OnClose(int, const EmscriptenWebSocketCloseEvent* e, void* user) {
    auto* self = static_cast<Impl*>(user);
    self->connecting = false;
    std::string cause = "the connection closed (code " + std::to_string(e->code) + ")";
    if (e->reason[0]) cause += ": " + std::string(e->reason);
    self->events.push_back({Event::Closed, cause});
    return EM_TRUE;
  }

  void Drop() {
    if (ticketFetch) {
      // Closing a fetch still under way stops it; its callbacks do not come.
      emscripten_fetch_close(ticketFetch);
      ticketFetch = nullptr;
      connecting = false;
    }
    if (socket <= 0) return;
    emscripten_websocket_close(socket, 1000, "");
    emscripten_websocket_delete(socket);
    socket = 0;
    connecting = false;
  }
};

WebSocketTransport::WebSocketTransport() : impl_(std::make_unique<Impl>()) {}
WebSocketTransport::~WebSocketTransport() { impl_->Drop(); }

void WebSocketTransport::SetSink(TransportSink sink) { impl_->sink = std::move(sink); }

void WebSocketTransport::Open(const RoomEndpoint& endpoint) {
  impl_->Drop();
  impl_->events.clear();
  impl_->endpoint = endpoint;
  impl_->RequestTicket();
}

void WebSocketTransport::Send(std::string text) {
  if (impl_->socket > 0 && !impl_->connecting) emscripten_websocket_send_utf8_text(impl_->socket, text.c_str());
}

void WebSocketTransport::Close() {
  impl_->Drop();
  impl_->events.clear();
}

void WebSocketTransport::Poll() {
  while (!impl_->events.empty()) {
    Impl::Event e = std::move(impl_->events.front());
    impl_->events.pop_front();
    if (e.kind == Impl::Event::Closed && impl_->socket > 0) {
      emscripten_websocket_delete(impl_->socket);
      impl_->socket = 0;
    }
    const TransportSink& s = impl_->sink;
    if (e.kind == Impl::Event::Opened && s.onOpen) s.onOpen();
    if (e.kind == Impl::Event::Text && s.onText) s.onText(std::move(e.text));
    if (e.kind == Impl::Event::Closed && s.onClosed) s.onClosed(std::move(e.text));
  }
}

bool WebSocketTransport::HasPending() const { return impl_->connecting || !impl_->events.empty(); }

}  // namespace backend::rooms
#endif
