/*
 * Serialises a Reply into the JSON envelope and chooses the HTTP status it travels under.
 */
#include "server/api/Envelope.h"

namespace korvish::api {

std::string EnvelopeBody(const Reply& reply) {
    nlohmann::ordered_json j;
    j["code"] = reply.code;
    j["data"] = reply.data;
    j["description"] = reply.description;
    // Invalid UTF-8 is replaced, since the default handler would throw.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

http::Response ToResponse(const Reply& reply) {
    http::Response r;
    r.status = (reply.code == 200 || reply.code == 503) ? 200 : reply.code;
    if (r.status < 200 || r.status > 599) r.status = 500;
    r.body = EnvelopeBody(reply);
    return r;
}

}  // namespace korvish::api
