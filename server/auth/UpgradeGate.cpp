/*
 * Decides whether a WebSocket upgrade may go ahead and for which player. Admit reads the offered
 * subprotocols, then takes one of two paths: without a ticket the device header decides alone, and
 * with one the ticket names the device and a header, if sent, must agree. Both paths end in
 * UpgradeRefusal, which turns an identity into a refusal or into nothing. Callers must look at the
 * admission's refusal first, since the other fields may be filled even when it is set.
 */
#include "server/auth/UpgradeGate.h"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace korvish::auth {

namespace {

http::Response Refusal(int status, const std::string& why) {
    http::Response r;
    r.status = status;
    r.body = nlohmann::json{{"code", status}, {"data", ""}, {"description", why}}.dump();
    return r;
}

// The offered subprotocols: a comma-separated list of tokens (several headers arrive joined).
std::vector<std::string_view> Offers(std::string_view list) {
    // The items are views into the request's own header text and must not outlive it. Empty items
    // are dropped: "korvish, ,x" gives "korvish" and "x".
    std::vector<std::string_view> out;
    while (!list.empty()) {
        size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
        if (!item.empty()) out.push_back(item);
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return out;
}

}  // namespace

std::optional<http::Response> UpgradeRefusal(const DeviceIdentity& id) {
    if (id.status == DeviceStatus::Missing) return Refusal(401, "missing X-Korvish-Device header");
    if (id.status == DeviceStatus::Malformed) return Refusal(400, "X-Korvish-Device must be 32 hex digits");
    // The player is tested last, as it means something only for a well-formed credential that was
    // looked up with `withUser`.
    if (!id.user) return Refusal(401, "unknown device; call init first");
    return std::nullopt;
}

Admission UpgradeGate::Admit(const http::Request& request) {
    Admission out;
    bool offersOurs = false;
    std::optional<std::string_view> ticket;
    for (std::string_view offer : Offers(request.webSocketProtocol)) {
        if (offer == kSubprotocol) offersOurs = true;
        if (offer.substr(0, std::char_traits<char>::length(kTicketSubprotocolPrefix)) != kTicketSubprotocolPrefix)
            continue;
        // A second ticket is refused while the list is still being read, before Redeem runs, so
        // neither ticket is used up.
        if (ticket) {
            out.refusal = Refusal(400, "more than one upgrade ticket offered");
            return out;
        }
        ticket = offer.substr(std::char_traits<char>::length(kTicketSubprotocolPrefix));
    }
    if (offersOurs) out.protocol = kSubprotocol;
    if (!ticket) {
        out.id = devices.Identify(request, true);
        out.refusal = UpgradeRefusal(out.id);
        return out;
    }
    // The ticket is used up first, so that a refused upgrade cannot be tried with it again.
    std::optional<std::string> owner = tickets ? tickets->Redeem(*ticket) : std::nullopt;
    if (!offersOurs) {
        out.refusal = Refusal(400, std::string("an upgrade ticket comes with the subprotocol \"") + kSubprotocol + "\"");
        return out;
    }
    if (!owner) {
        out.refusal = Refusal(401, "upgrade ticket unknown, used or expired; ask for a new one");
        return out;
    }
    if (request.hasDevice) {
        // Only the digest is needed for the comparison, so the player is not looked up here.
        DeviceIdentity header = devices.Identify(request, false);
        if (header.status != DeviceStatus::Ok) {
            out.refusal = UpgradeRefusal(header);
            return out;
        }
        if (header.hash != *owner) {
            out.refusal = Refusal(401, "the upgrade ticket belongs to another device");
            return out;
        }
    }
    out.id.status = DeviceStatus::Ok;
    out.id.hash = *owner;
    // A ticket proves the device, not that it has a player; without one, UpgradeRefusal answers
    // 401.
    out.id.user = devices.UserOf(*owner);
    out.refusal = UpgradeRefusal(out.id);
    return out;
}

}  // namespace korvish::auth
