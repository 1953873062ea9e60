// The match records of refereed rooms.
#include "server/store/MatchRecordsSql.h"
#include "server/store/TransactionStore.h"

namespace korvish::store {

// Saving again for the same match overwrites both the text and the save time, so one row remains.
void TransactionStore::SaveMatchRecord(int32_t matchId, const std::string& record, int64_t now) {
    conn.Prepare(sql::kSaveMatchRecord).Bind(1, int64_t{matchId}).Bind(2, record).Bind(3, now).Run();
}

std::optional<std::string> TransactionStore::MatchRecordOf(int32_t matchId) {
    auto st = conn.Prepare(sql::kLoadMatchRecord);
    st.Bind(1, int64_t{matchId});
    // A match without a record gives nullopt, which differs from a record whose text is empty.
    if (!st.Step()) return std::nullopt;
    return st.Text(0);
}

}  // namespace korvish::store
