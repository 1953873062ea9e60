/*
 * Gives handlers their shared checks: reading query values, confirming that the device owns a
 * player, and translating store results into replies. The readers signal failure by an empty
 * return with `refusal` filled in, which the handler then returns as its answer.
 */
#include "server/api/Context.h"

namespace korvish::api {

std::optional<int32_t> Context::Int(const char* key, std::optional<Reply>& refusal) const {
    const std::string* text = query.Find(key);
    if (!text) {
        refusal = Reply::Refuse(400, std::string("missing query key ") + key);
        return std::nullopt;
    }
    auto value = http::ParseInt32(*text);
    if (!value) refusal = Reply::Refuse(400, std::string(key) + " must be a whole number");
    return value;
}

const std::string* Context::Text(const char* key, std::optional<Reply>& refusal) const {
    const std::string* text = query.Find(key);
    if (!text) refusal = Reply::Refuse(400, std::string("missing query key ") + key);
    return text;
}

// Nothing returned means the caller may go on. A device without a player is refused as well.
std::optional<Reply> Context::RequireOwner(int32_t userId) const {
    if (deviceUser && *deviceUser == userId) return std::nullopt;
    return Reply::Refuse(403, "this device may not act for user " + std::to_string(userId));
}

Reply FromResult(const store::Result& r) {
    using store::Outcome;
    switch (r.outcome) {
        case Outcome::Ok: return Reply::Ok("OK");
        case Outcome::NotFound: return Reply::Refuse(404, r.message);
        case Outcome::Forbidden: return Reply::Refuse(403, r.message);
        case Outcome::Conflict: return Reply::Refuse(409, r.message);
        case Outcome::NotEnoughCoins: return Reply::Refuse(402, r.message);
        case Outcome::Invalid: return Reply::Refuse(400, r.message);
        case Outcome::Unavailable: return Reply::Refuse(503, r.message);
    }
    // Reached by an outcome the switch does not list; on a state-changing path the Gate then
    // abandons the unit.
    return Reply::Refuse(500, "internal error");
}

}  // namespace korvish::api
