// Void matches: closed without a result, with the entry fees of the players who are owed them
// given back.
#include <algorithm>

#include "server/store/TransactionStore.h"

namespace korvish::store {

namespace {

// What `userId`'s ledger holds for match `matchId` under `reason` (a fee is negative).
int64_t LedgerSum(SqlConnection& conn, int32_t userId, int32_t matchId, const char* reason) {
    auto st = conn.Prepare("SELECT COALESCE(SUM(amount), 0) FROM ledger WHERE user_id = ?1 AND match_id = ?2 AND reason = ?3");
    st.Bind(1, int64_t{userId}).Bind(2, int64_t{matchId}).Bind(3, std::string_view(reason));
    return st.Step() ? st.Int(0) : 0;
}

}  // namespace

Result TransactionStore::RefundMatch(int32_t matchId, const std::vector<int32_t>& refundTo, int64_t now, Match& out,
                                     std::vector<Refund>& refunds) {
    refunds.clear();
    auto m = LoadMatch(matchId, true);
    if (!m) return Result::Fail(Outcome::NotFound, "no such match");
    for (int32_t u : refundTo)
        if ((u != m->userId1 && u != m->userId2) || u == kHouseUserId)
            return Result::Fail(Outcome::Invalid, "only the match's own players get its fees back");
    if (m->finished && !m->voided) return Result::Fail(Outcome::Conflict, "the match was settled with a result");
    if (!m->finished) {
        {
            // Closed once: a second void of it, here or on another node, finds it closed.
            auto close = conn.Prepare(
                "UPDATE matches SET finished = 1, winner = NULL, finished_at = ?2 WHERE id = ?1 AND finished = 0");
            close.Bind(1, int64_t{matchId}).Bind(2, now).Run();
            if (conn.Changes() != 1) throw DbError("match closed meanwhile", "40001", true);
        }
        std::vector<int32_t> owed = refundTo;
        std::sort(owed.begin(), owed.end());
        owed.erase(std::unique(owed.begin(), owed.end()), owed.end());
        for (int32_t u : owed) {
            // What the player paid for this match, whatever the city's fee is now.
            int64_t paid = -LedgerSum(conn, u, matchId, "entry_fee");
            if (paid > 0) Credit(u, paid, "refund", matchId, {}, now);
        }
        for (int32_t u : {m->userId1, m->userId2}) {
            if (u == kHouseUserId) continue;
            auto back = conn.Prepare("UPDATE users SET status = 2 WHERE id = ?1");
            back.Bind(1, int64_t{u}).Run();
            Touch(u);
        }
        m->finished = true;
        m->voided = true;
        m->winner = 0;
    }
    for (int32_t u : refundTo) refunds.push_back({u, LedgerSum(conn, u, matchId, "refund")});
    out = *m;
    return {};
}

}  // namespace korvish::store
