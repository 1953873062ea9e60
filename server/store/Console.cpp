// The operator console's accounts, audit log and economy figures.
#include <stdexcept>

#include "server/store/ConsoleSql.h"
#include "server/store/TransactionStore.h"

namespace korvish::store {

namespace {

// Cursors return every integer as 64 bits, while the records here keep user and match numbers as
// int32_t.
int32_t ToI32(int64_t v) { return static_cast<int32_t>(v); }

// `text` as a LIKE pattern that matches it anywhere, its own % _ and \ taken literally.
std::string ContainsPattern(const std::string& text) {
    // For example, 5%_a becomes %5\%\_a%. The statement that takes the pattern has to treat the
    // backslash as its escape character; SQLite's LIKE has none unless an ESCAPE clause names it.
    // An empty text gives %%, which matches any alias that is not NULL.
    std::string p = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') p += '\\';
        p += c;
    }
    return p + "%";
}

}  // namespace

Result TransactionStore::AddOperator(const std::string& name, const std::string& passwordHash, int64_t now) {
    conn.Prepare(sql::kAddOperator).Bind(1, name).Bind(2, passwordHash).Bind(3, now).Run();
    // A taken name shows only as zero changed rows, so the insert has to skip a duplicate rather
    // than raise an error, and the count must be read before another statement runs.
    if (conn.Changes() == 0) return Result::Fail(Outcome::Conflict, "operator " + name + " exists already");
    return {};
}

std::optional<std::string> TransactionStore::OperatorHash(const std::string& name) {
    auto st = conn.Prepare(sql::kOperatorHash);
    st.Bind(1, name);
    // No row means there is no such operator, which the caller can tell from an operator whose
    // hash is empty.
    if (!st.Step()) return std::nullopt;
    return st.Text(0);
}

void TransactionStore::AddAudit(const AuditEntry& e) {
    conn.Prepare(sql::kAddAudit).Bind(1, e.operatorName).Bind(2, e.action).Bind(3, e.detail).Bind(4, e.at).Run();
}

// The braces fill AuditEntry by position, so the query's columns must come in the order of its
// fields: id, operator, action, detail, time.
std::vector<AuditEntry> TransactionStore::AuditLog(int32_t limit) {
    auto st = conn.Prepare(sql::kAuditLog);
    st.Bind(1, int64_t{limit});
    std::vector<AuditEntry> out;
    while (st.Step()) out.push_back({st.Int(0), st.Text(1), st.Text(2), st.Text(3), st.Int(4)});
    return out;
}

// The amount is signed: a negative one takes coins away. No transaction is opened here, so the
// balance change and its ledger row stand or fall together only through the caller's transaction,
// such as the one WriteWith opens.
Result TransactionStore::OperatorCredit(int32_t userId, int64_t amount, const std::string& note, int64_t now) {
    if (!IsRealUser(userId)) return Result::Fail(Outcome::NotFound, "no player " + std::to_string(userId));
    if (amount == 0) return Result::Fail(Outcome::Invalid, "the amount is zero");
    int64_t coins = CoinsOf(userId);
    // A player holding 30 coins can lose 30 and end at 0; an amount of -50 would give -20 and is
    // refused before anything is written.
    if (coins + amount < 0)
        return Result::Fail(Outcome::NotEnoughCoins, "the player holds " + std::to_string(coins) + " coins");
    conn.Prepare("UPDATE users SET coins = coins + ?2 WHERE id = ?1").Bind(1, int64_t{userId}).Bind(2, amount).Run();
    // Writes the same signed amount that was added to the balance, so the ledger keeps explaining
    // it. The prefix sets these rows apart from other reasons, and each different note makes a
    // different reason text.
    conn.Prepare("INSERT INTO ledger(user_id, amount, reason, at) VALUES (?1, ?2, ?3, ?4)")
        .Bind(1, int64_t{userId})
        .Bind(2, amount)
        .Bind(3, "operator: " + note)
        .Bind(4, now)
        .Run();
    Touch(userId);
    return {};
}

std::vector<User> TransactionStore::UsersByAlias(const std::string& text, int32_t limit) {
    std::vector<int32_t> ids;
    {
        // The ids are gathered first, and this block ends the statement's scope before GetUser is
        // called for each of them, so the list query is not left half read meanwhile.
        auto st = conn.Prepare(sql::kUsersByAlias);
        st.Bind(1, ContainsPattern(text)).Bind(2, int64_t{limit});
        while (st.Step()) ids.push_back(ToI32(st.Int(0)));
    }
    std::vector<User> out;
    // Keeps the order of the query. An id for which GetUser finds nothing is skipped, so the
    // result can be shorter than the list of ids.
    for (int32_t id : ids)
        if (auto u = GetUser(id)) out.push_back(std::move(*u));
    return out;
}

// Works in two steps like UsersByAlias: match numbers first, then the full match for each, leaving
// out those GetMatch does not find.
std::vector<Match> TransactionStore::RecentMatches(int32_t userId, int64_t before, int32_t limit) {
    std::vector<int32_t> ids;
    {
        auto st = conn.Prepare(sql::kRecentMatches);
        st.Bind(1, int64_t{userId}).Bind(2, before).Bind(3, int64_t{limit});
        while (st.Step()) ids.push_back(ToI32(st.Int(0)));
    }
    std::vector<Match> out;
    for (int32_t id : ids)
        if (auto m = GetMatch(id)) out.push_back(std::move(*m));
    return out;
}

// The destroyed figure is copied as it comes, so the query itself has to turn the negative sums
// into positive ones.
std::vector<LedgerDay> TransactionStore::LedgerByDay(int64_t since) {
    auto st = conn.Prepare(sql::kLedgerByDay);
    st.Bind(1, since);
    std::vector<LedgerDay> out;
    while (st.Step()) out.push_back({st.Int(0), st.Text(1), st.Int(2), st.Int(3)});
    return out;
}

std::vector<Earner> TransactionStore::TopEarners(int64_t since, int32_t limit) {
    auto st = conn.Prepare(sql::kTopEarners);
    st.Bind(1, since).Bind(2, int64_t{limit});
    std::vector<Earner> out;
    while (st.Step()) out.push_back({ToI32(st.Int(0)), st.Text(1), st.Int(2)});
    return out;
}

// The lower user number belongs in userA; nothing is swapped here, so the query must deliver each
// pair in that order.
std::vector<DrawPair> TransactionStore::DrawPairs(int64_t since, int32_t minDraws, int32_t limit) {
    auto st = conn.Prepare(sql::kDrawPairs);
    st.Bind(1, since).Bind(2, int64_t{minDraws}).Bind(3, int64_t{limit});
    std::vector<DrawPair> out;
    while (st.Step()) out.push_back({ToI32(st.Int(0)), ToI32(st.Int(1)), st.Int(2), st.Int(3), st.Int(4)});
    return out;
}

std::vector<ReferralPair> TransactionStore::Referrals(int64_t since, int32_t limit) {
    auto st = conn.Prepare(sql::kReferrals);
    st.Bind(1, since).Bind(2, int64_t{limit});
    std::vector<ReferralPair> out;
    while (st.Step()) out.push_back({ToI32(st.Int(0)), ToI32(st.Int(1)), st.Int(2), st.Int(3), st.Int(4)});
    return out;
}

int64_t TransactionStore::OpenMatchCount(int64_t since) {
    auto st = conn.Prepare(sql::kOpenMatches);
    st.Bind(1, since);
    // The result of Step is not tested, so the statement must yield a row even when no match is
    // open, as a plain COUNT does.
    st.Step();
    return st.Int(0);
}

}  // namespace korvish::store
