// The browser build's room-service transport: the page's own WebSocket. The browser reports
// open, frames and close between frames; they are queued and handed to the sink in Poll(), so
// nothing reaches the game outside the frame's poll, as on the desktop.
// A page's WebSocket cannot carry the X-Korvish-Device header the desktop sends with the upgrade.
#ifdef __EMSCRIPTEN__
#include <emscripten/websocket.h>

#include <deque>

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
  std::string url = endpoint.Describe();
  EmscriptenWebSocketCreateAttributes attr;
  emscripten_websocket_init_create_attributes(&attr);
  attr.url = url.c_str();
  attr.protocols = nullptr;
  attr.createOnMainThread = EM_TRUE;
  EMSCRIPTEN_WEBSOCKET_T socket = emscripten_websocket_new(&attr);
  if (socket <= 0) {
    impl_->events.push_back({Impl::Event::Closed, "the browser refused to open " + url});
    return;
  }
  impl_->socket = socket;
  impl_->connecting = true;
  emscripten_websocket_set_onopen_callback(socket, impl_.get(), Impl::OnOpen);
  emscripten_websocket_set_onmessage_callback(socket, impl_.get(), Impl::OnMessage);
  emscripten_websocket_set_onclose_callback(socket, impl_.get(), Impl::OnClose);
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
