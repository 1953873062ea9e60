// refundmatch: a player's own fee back from a match between two humans that ended before its first
// move. The room service refunds such a match by itself when it ends; this path lets the player's
// device ask, after the room has told it so, and learn what it got back. Both run the same store
// operation, which gives each fee back once.
#include <nlohmann/json.hpp>

#include "server/api/Context.h"
#include "server/api/RecordJson.h"

namespace korvish::api {

using json = nlohmann::ordered_json;

Reply RefundMatch(Context& c) {
    std::optional<Reply> refusal;
    auto matchId = c.Int("MatchId", refusal);
    if (!matchId) return *refusal;
    auto userId = c.Int("UserId", refusal);
    if (!userId) return *refusal;
    if (auto r = c.RequireOwner(*userId)) return *r;
    auto m = c.store().GetMatch(*matchId);
    if (!m) return Reply::Refuse(404, "no such match");
    if (*userId != m->userId1 && *userId != m->userId2)
        return Reply::Refuse(403, "only the match's players may ask for its fee back");
    if (!c.services.matches) return Reply::Refuse(409, "only a match played in a room can end without a result");
    MatchVerdict verdict = c.services.matches->Verdict(*matchId);
    if (!verdict.decided) return Reply::Refuse(409, "the match has not ended; nothing was changed");
    if (!verdict.isVoid) return Reply::Refuse(409, "the match ended with a result, which finishmatch settles");
    store::Match closed;
    std::vector<store::Refund> refunds;
    auto result = c.store().RefundMatch(*matchId, verdict.refundTo, c.now, closed, refunds);
    if (!result.ok()) return FromResult(result);
    int64_t refund = 0;
    for (const store::Refund& r : refunds)
        if (r.userId == *userId) refund = r.coins;
    auto user = c.store().GetUser(*userId);
    return Reply::Ok(json(records::RefundData{*matchId, static_cast<int32_t>(refund),
                                              static_cast<int32_t>(user ? user->coins : 0)}));
}

}  // namespace korvish::api
