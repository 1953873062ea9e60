/*
 * Runs one push connection over a text-frame transport and turns server frames into callbacks. The
 * transport's open and close reports keep two flags, connecting and open, and sending depends on
 * the second. Nothing moves until Poll runs, which lets the transport deliver what it has; each
 * text then goes through HandleServerText to the sink. A message is acknowledged after its handler
 * returns.
 */
#include "backend/push/PushClient.h"

#include <regex>

#include "backend/BackendLog.h"

namespace backend::push {

namespace proto = korvish::protocol;

PushClient::PushClient(std::unique_ptr<rooms::RoomTransport> transport) : transport_(std::move(transport)) {
  rooms::TransportSink s;
  s.onOpen = [this] {
    connecting_ = false;
    open_ = true;
  };
  // The lambdas capture this, so the object must stay at one address; the header deletes copying.
  s.onText = [this](std::string text) { HandleServerText(text); };
  s.onClosed = [this](std::string cause) {
    connecting_ = false;
    open_ = false;
    if (sink_.onClosed) sink_.onClosed(cause);
  };
  transport_->SetSink(std::move(s));
}

PushClient::~PushClient() = default;

bool PushClient::Connect(const rooms::RoomEndpoint& endpoint) {
  if (connecting_ || open_) return false;
  connecting_ = true;
  transport_->Open(endpoint);
  return true;
}

void PushClient::Disconnect() {
  if (!connecting_ && !open_) return;
  transport_->Close();
  // The flags are cleared here so that Connect works again without waiting for the transport to
  // report the close.
  connecting_ = false;
  open_ = false;
}

void PushClient::SendOp(proto::PushClientOp op) {
  transport_->Send(proto::Serialize(proto::PushClientMessage{std::nullopt, std::move(op)}));
}

bool PushClient::Send(const std::string& messageId, const PushData& data) {
  if (!open_) return false;
  SendOp(proto::Send{messageId, data});
  return true;
}

void PushClient::Rotate() {
  if (open_) SendOp(proto::Rotate{});
}

void PushClient::Poll() { transport_->Poll(); }

// A connection attempt counts as pending even while the transport itself has nothing queued.
bool PushClient::HasPending() const { return connecting_ || transport_->HasPending(); }

void PushClient::HandleServerText(const std::string& text) {
  auto in = proto::ParsePushServerMessage(text);
  if (!in.ok()) {
    LogError("push: a frame that cannot be read was dropped: " + in.error);
    return;
  }
  if (auto* t = std::get_if<proto::Token>(&in->op)) {
    if (sink_.onToken) sink_.onToken(t->token);
  } else if (auto* m = std::get_if<proto::Message>(&in->op)) {
    // The handler may call Disconnect, which is why open_ is tested again before the
    // acknowledgement.
    if (sink_.onMessage) sink_.onMessage(m->messageId, m->data);
    // Handled: the server may forget it.
    if (open_) SendOp(proto::Ack{m->messageId});
  } else if (auto* s = std::get_if<proto::Sent>(&in->op)) {
    if (sink_.onAnswer) sink_.onAnswer(s->messageId, true, "");
  } else if (auto* r = std::get_if<proto::PushRefused>(&in->op)) {
    if (sink_.onAnswer) sink_.onAnswer(r->messageId, false, r->reason);
  } else if (auto* e = std::get_if<proto::PushError>(&in->op)) {
    LogError("push: the server answered an error: " + e->reason);
  } else if (auto* d = std::get_if<proto::PushDisconnected>(&in->op)) {
    LogLine("push: the server closes the channel: " + d->cause);
  }
}

bool PushEndpointFromBaseAddress(const std::string& baseAddress, rooms::RoomEndpoint& out, std::string& error) {
  static const std::regex base(R"(^(https?)://([A-Za-z0-9.\-]+|\[[0-9A-Fa-f:]+\])(?::([0-9]{1,5}))?(/.*)?$)");
  std::smatch m;
  if (!std::regex_match(baseAddress, m, base)) {
    error = "the back end's address is not http(s)://host[:port]/…";
    return false;
  }
  std::string host = m[2];
  // The pattern allows at most five digits, so stol cannot overflow; 99999 gets through and fails
  // the range check below. Without a port, https gives 443 and http gives 80.
  long port = m[3].matched ? std::stol(m[3]) : (m[1] == "https" ? 443 : 80);
  if (port < 1 || port > 65535) {
    error = "the back end's port is out of range";
    return false;
  }
  // An IPv6 host loses its brackets, so [::1] becomes ::1.
  if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
  out.host = host;
  out.port = static_cast<uint16_t>(port);
  out.path = "/korvish/push";
  out.tls = m[1] == "https";
  return true;
}

}  // namespace backend::push
