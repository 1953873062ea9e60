// The match records of refereed rooms, and the name of the cluster that shares the database.
#include <stdexcept>

#include "server/store/MatchRecordsSql.h"
#include "server/store/TransactionStore.h"

namespace korvish::store {

// Inserts the match's record or replaces it. An undecided write that arrives after a decided one
// changes nothing, and the caller is not told; a decided write replaces either kind.
void TransactionStore::SaveMatchRecord(int32_t matchId, const std::string& record, const std::string& node,
                                       bool decided, int64_t now) {
    // The binds follow the statement's placeholders, not the order of the parameters: the time is
    // third, before the node and the decided flag.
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
        // The record comes from a LEFT JOIN and its column is NOT NULL in the table, so a NULL
        // here means the match has no record row. The last four fields then keep their defaults.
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

std::string TransactionStore::ClusterId(const std::string& proposal) {
    // The insert does nothing when a name is stored already, and the read below returns whichever
    // name won: if one node proposes a and a later one b, both get a.
    conn.Prepare(sql::kClaimClusterId).Bind(1, proposal).Run();
    auto st = conn.Prepare(sql::kClusterId);
    if (!st.Step()) throw std::runtime_error("the cluster's name was not stored");
    return st.Text(0);
}

}  // namespace korvish::store
