#pragma once
// The check a WebSocket upgrade passes before it is accepted: a device must present a
// well-formed credential that belongs to a player. The room service and the push channel both
// ask it, and refuse in the web API's envelope.
//
// The device presents itself one of two ways:
// - the X-Korvish-Device header (the desktop game);
// - a page's WebSocket, which cannot set headers, offers the subprotocols "korvish" and
//   "korvish-ticket.<ticket>", the ticket got from the web API's `upgradeticket` a moment before
//   (auth/UpgradeTickets.h). The answer names "korvish" as the subprotocol, never the ticket.
//   When the header comes too, the ticket must be that device's.
#include <optional>
#include <string>

#include "server/auth/DeviceCheck.h"
#include "server/auth/UpgradeTickets.h"
#include "server/http/Message.h"
#include "server/store/Store.h"

namespace korvish::auth {

constexpr const char* kSubprotocol = "korvish";
constexpr const char* kTicketSubprotocolPrefix = "korvish-ticket.";

// Nothing when `id` names a registered device; otherwise the answer to give instead of the
// upgrade (401 without a credential or for an unknown one, 400 for a malformed one).
std::optional<http::Response> UpgradeRefusal(const DeviceIdentity& id);

struct Admission {
    std::optional<http::Response> refusal;  // answered instead of the handshake
    DeviceIdentity id;                      // the device and its player when admitted (`device` empty by ticket)
    std::string protocol;                   // the subprotocol the handshake's answer names, if any
};

class UpgradeGate {
public:
    // `tickets` null: only the header is taken.
    UpgradeGate(store::Store& store, UpgradeTickets* tickets) : devices(store), tickets(tickets) {}
    Admission Admit(const http::Request& request);

private:
    DeviceCheck devices;
    UpgradeTickets* tickets;
};

}  // namespace korvish::auth
