/*
 * Runs the store's SQL through libpq. Prepare turns a statement into a named one on the server and
 * caches a cursor for it; the cursor collects parameters as text, executes at the first Step and
 * then walks the rows libpq holds in memory. Failures become DbError, whose retry flag tells the
 * caller whether running the whole transaction again may help. The cursors belong to the
 * connection's cache and use its handle, so they must not outlive it.
 */
#include "server/store/Postgres.h"

#include <cstdlib>
#include <vector>

namespace korvish::store {

std::string PostgresPlaceholders(const char* sql) {
    std::string out;
    bool quoted = false;
    for (const char* p = sql; *p; ++p) {
        // A doubled quote inside a literal flips the flag twice and leaves it as it was. So a = ?1
        // AND b = '?2' becomes a = $1 AND b = '?2'. Looking at p[1] stays in bounds, since the
        // last character is followed by the terminating zero.
        if (*p == '\'') quoted = !quoted;
        out.push_back(!quoted && *p == '?' && p[1] >= '0' && p[1] <= '9' ? '$' : *p);
    }
    return out;
}

// On success the result stays with the caller, who must clear it; on failure it is freed here
// before the throw. A null result counts as a fatal error, with its message taken from the
// connection.
void CheckPostgresResult(PGconn* conn, PGresult* result, const char* what) {
    ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
    const char* field = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    // The field points into the result, so it is copied before PQclear. Without an SQLSTATE the
    // state stays empty and the error is not retryable.
    std::string state = field ? field : "";
    std::string message = result ? PQresultErrorMessage(result) : PQerrorMessage(conn);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    if (result) PQclear(result);
    // 40001 serialisation failure, 40P01 deadlock, 23505 a unique key taken by a transaction
    // that committed meanwhile: all clear when the whole transaction runs again.
    bool retry = state == "40001" || state == "40P01" || state == "23505";
    throw DbError(std::string(what) + ": " + message, state, retry);
}

namespace {

class PostgresCursor final : public SqlCursor {
public:
    PostgresCursor(PostgresConnection& c, std::string n) : conn(c), name(std::move(n)) {}
    ~PostgresCursor() override { Clear(); }
    void Bind(int index, int64_t value) override { Slot(index) = std::to_string(value); }
    void Bind(int index, std::string_view value) override { Slot(index) = std::string(value); }
    void BindNull(int index) override { Slot(index).reset(); }
    // With two rows, row goes from -1 to 0, then 1, and the third call returns false. A statement
    // without rows returns false at once but has been executed. After the end the result is kept,
    // so further calls do not execute it again.
    bool Step() override {
        if (!result) Execute();
        return ++row < rows;
    }
    int64_t Int(int column) const override {
        // libpq gives an empty string for NULL, which reads as 0 here; only IsNull tells the two
        // apart.
        const char* text = PQgetvalue(result, row, column);
        return text ? std::strtoll(text, nullptr, 10) : 0;
    }
    bool IsNull(int column) const override { return PQgetisnull(result, row, column) != 0; }
    std::string Text(int column) const override {
        return std::string(PQgetvalue(result, row, column), static_cast<size_t>(PQgetlength(result, row, column)));
    }
    // Step executes only while there is no result, so a cursor must be reset before it can run
    // again. Old parameters go too, so none carries over into the next run.
    void Reset() override {
        Clear();
        params.clear();
    }

private:
    std::optional<std::string>& Slot(int index) {
        // Indexes start at 1. Binding 3 first makes three slots, and 1 and 2 are sent as NULL
        // unless they are bound later.
        if (params.size() < static_cast<size_t>(index)) params.resize(static_cast<size_t>(index));
        return params[static_cast<size_t>(index - 1)];
    }
    void Execute() {
        std::vector<const char*> values;
        for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
        PGresult* r = PQexecPrepared(conn.Handle(), name.c_str(), static_cast<int>(values.size()), values.data(),
                                     nullptr, nullptr, 0);
        // Checked before it is stored: the check frees a failed result, and a member already
        // pointing to it would be freed a second time by Clear.
        CheckPostgresResult(conn.Handle(), r, "statement");
        result = r;
        rows = PQntuples(r);
        row = -1;
        // The text is empty for commands that have no row count. A SELECT reports its rows here as
        // well, so Changes must be read right after the write it is meant for.
        const char* tuples = PQcmdTuples(r);
        conn.NoteChanges(tuples && *tuples ? std::strtoll(tuples, nullptr, 10) : 0);
    }
    void Clear() {
        if (result) PQclear(result);
        result = nullptr;
        rows = 0;
        row = -1;
    }

    PostgresConnection& conn;
    std::string name;
    std::vector<std::optional<std::string>> params;
    PGresult* result = nullptr;
    int rows = 0;
    int row = -1;
};

}  // namespace

namespace {

// The address with the deadlines a node needs where it does not name its own: a connect that
// gives up after 3 s, and keepalives that find a link gone silent (a partition, a server that
// stopped without closing) within about 5 s, so that no thread waits on a dead database for long.
std::string WithDeadlines(const std::string& url) {
    std::string out = url;
    const char* defaults[][2] = {{"connect_timeout", "3"},  {"keepalives", "1"},       {"keepalives_idle", "2"},
                                 {"keepalives_interval", "1"}, {"keepalives_count", "2"}, {"tcp_user_timeout", "5000"}};
    for (const auto& [key, value] : defaults) {
        // The equals sign keeps keepalives from being found inside keepalives_idle. A url ending
        // in ?connect_timeout=9 keeps its 9 and gets &keepalives=1 and the rest appended.
        if (out.find(std::string(key) + "=") != std::string::npos) continue;
        out += (out.find('?') == std::string::npos ? "?" : "&") + std::string(key) + "=" + value;
    }
    return out;
}

}  // namespace

PostgresConnection::PostgresConnection(const std::string& url) {
    conn = PQconnectdb(WithDeadlines(url).c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        std::string message = PQerrorMessage(conn);
        while (!message.empty() && message.back() == '\n') message.pop_back();
        // The destructor does not run when a constructor throws, so the handle is released here,
        // after its message has been copied.
        PQfinish(conn);
        conn = nullptr;
        throw DbError("cannot connect to PostgreSQL: " + message, "08001", false);
    }
    // Notices (e.g. "relation already exists, skipping") are not errors.
    PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
}

PostgresConnection::~PostgresConnection() {
    cache.clear();
    if (conn) PQfinish(conn);
}

Statement PostgresConnection::Prepare(const char* sql) {
    // The key is the pointer, not the text, so callers must pass constants that live as long as
    // the connection; a reused buffer would find the wrong statement. Repeated calls share one
    // cursor, so two uses of the same statement must not overlap.
    auto it = cache.find(sql);
    if (it != cache.end()) return Statement(*it->second);
    // Entries are not removed before the destructor, so the size gives a fresh name each time: k0,
    // k1 and so on.
    std::string name = "k" + std::to_string(cache.size());
    std::string text = PostgresPlaceholders(sql);
    PGresult* prepared = PQprepare(conn, name.c_str(), text.c_str(), 0, nullptr);
    CheckPostgresResult(conn, prepared, "prepare");  // frees the result when it throws
    PQclear(prepared);
    auto& cursor = cache.emplace(sql, std::make_unique<PostgresCursor>(*this, name)).first->second;
    return Statement(*cursor);
}

// Takes the text as it stands, without placeholders. It may hold several statements separated by
// semicolons, which a prepared one cannot, and it leaves the count behind Changes untouched.
void PostgresConnection::Exec(const std::string& sql) {
    PGresult* r = PQexec(conn, sql.c_str());
    CheckPostgresResult(conn, r, "exec");
    PQclear(r);
}

}  // namespace korvish::store
