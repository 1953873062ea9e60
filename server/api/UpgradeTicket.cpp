// A ticket for one WebSocket upgrade of this device (auth/UpgradeTickets.h): how a browser page,
// whose WebSocket cannot carry X-Korvish-Device, opens the room service and the push channel.
#include "server/api/Context.h"

namespace korvish::api {

Reply UpgradeTicket(Context& c) {
    if (!c.services.tickets) return Reply::Refuse(404, "upgrade tickets are not issued here");
    auto ticket = c.services.tickets->Issue(c.deviceHash);
    if (!ticket) return Reply::Refuse(429, "too many unused upgrade tickets; use one or wait a few seconds");
    return Reply::Ok({{"Ticket", ticket->text}, {"Seconds", ticket->seconds}});
}

}  // namespace korvish::api
