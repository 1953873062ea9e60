/*
 * Builds the console's HTTP answers. ErrorReply and RefusalReply both end in JsonReply, which sets
 * status and body.
 */
#include "server/console/Reply.h"

namespace korvish::console {

http::Response JsonReply(const Json& body, int status) {
    http::Response r;
    r.status = status;
    // Compact output. Invalid UTF-8 in a string is replaced with U+FFFD, where the default handler
    // would throw.
    r.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    return r;
}

http::Response ErrorReply(int status, const std::string& message) { return JsonReply({{"error", message}}, status); }

http::Response RefusalReply(const store::Result& result) {
    using store::Outcome;
    switch (result.outcome) {
        case Outcome::NotFound: return ErrorReply(404, result.message);
        case Outcome::Conflict:
        case Outcome::NotEnoughCoins: return ErrorReply(409, result.message);
        case Outcome::Forbidden: return ErrorReply(403, result.message);
        case Outcome::Unavailable: return ErrorReply(503, result.message);
        // Outcomes without a case of their own count as a bad request.
        default: return ErrorReply(400, result.message);
    }
}

}  // namespace korvish::console
