// The match records of refereed rooms, and the end of a match whose room is gone without a result.
#include <cstdlib>

#include "server/store/MatchRecordsSql.h"
#include "server/store/TransactionStore.h"

namespace korvish::store {

void TransactionStore::SaveMatchRecord(int32_t matchId, const std::string& record, const std::string& node,
                                       bool decided, int64_t now) {
    conn.Prepare(sql::kSaveMatchRecord)
        .Bind(1, int64_t{matchId})
        .Bind(2, record)
        .Bind(3, now)
        .Bind(4, node)
        .Bind(5, int64_t{decided ? 1 : 0})
        .Run();
}

std::optional<std::string> TransactionStore::MatchRecordOf(int32_t matchId) {
    auto st = conn.Prepare(sql::kLoadMatchRecord);
    st.Bind(1, int64_t{matchId});
    if (!st.Step()) return std::nullopt;
    return st.Text(0);
}

std::vector<OpenMatch> TransactionStore::OpenMatches(int32_t limit) {
    auto st = conn.Prepare(sql::kUnsettledMatches);
    st.Bind(1, int64_t{limit});
    std::vector<OpenMatch> out;
    while (st.Step()) {
        OpenMatch m;
        m.matchId = static_cast<int32_t>(st.Int(0));
        m.userId1 = static_cast<int32_t>(st.Int(1));
        m.userId2 = static_cast<int32_t>(st.Int(2));
        m.started = st.Int(3);
        if (!st.IsNull(4)) {
            m.record = st.Text(4);
            m.node = st.Text(5);
            m.decided = st.Int(6) != 0;
            m.saved = st.Int(7);
        }
        out.push_back(std::move(m));
    }
    return out;
}

Result TransactionStore::RefundMatch(int32_t matchId, int64_t now, Match& out) {
    auto m = LoadMatch(matchId, true);
    if (!m) return Result::Fail(Outcome::NotFound, "no such match");
    if (m->finished) {
        out = *m;
        return {};
    }
    {
        // The row lock above orders this after any save of the room's record that went first.
        auto rec = conn.Prepare(sql::kRecordDecided);
        rec.Bind(1, int64_t{matchId});
        if (rec.Step() && rec.Int(0) != 0) return Result::Fail(Outcome::Conflict, "the match has a result");
    }
    {
        auto fin = conn.Prepare(
            "UPDATE matches SET finished = 2, winner = NULL, finished_at = ?2, reported_by = NULL "
            "WHERE id = ?1 AND finished = 0");
        fin.Bind(1, int64_t{matchId}).Bind(2, now).Run();
        if (conn.Changes() != 1) throw DbError("match settled meanwhile", "40001", true);
    }
    std::vector<std::pair<int32_t, int64_t>> fees;
    {
        auto paid = conn.Prepare(sql::kEntryFeesOf);
        paid.Bind(1, int64_t{matchId});
        while (paid.Step()) fees.emplace_back(static_cast<int32_t>(paid.Int(0)), paid.Int(1));
    }
    for (const auto& [user, fee] : fees)
        if (fee > 0) Credit(user, fee, "match_refund", matchId, {}, now);
    // Shown as playing no more, unless the player is in another match by now.
    const int64_t playing = 3 + std::atoi(m->cityId.c_str());
    for (int32_t u : {m->userId1, m->userId2}) {
        if (u == kHouseUserId) continue;
        auto st = conn.Prepare("UPDATE users SET status = 2 WHERE id = ?1 AND status = ?2");
        st.Bind(1, int64_t{u}).Bind(2, playing).Run();
        Touch(u);
    }
    m->finished = true;
    m->winner = 0;
    out = *m;
    return {};
}

}  // namespace korvish::store
