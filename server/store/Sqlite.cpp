#include "server/store/Sqlite.h"

namespace korvish::store {

namespace {

[[noreturn]] void Fail(sqlite3* db, const char* what) {
    int code = db ? sqlite3_extended_errcode(db) : SQLITE_ERROR;
    bool busy = (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED;
    throw DbError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no database"), std::to_string(code), busy);
}

class SqliteCursor final : public SqlCursor {
public:
    explicit SqliteCursor(sqlite3_stmt* s) : stmt(s) {}
    ~SqliteCursor() override { sqlite3_finalize(stmt); }
    void Bind(int index, int64_t value) override {
        if (sqlite3_bind_int64(stmt, index, value) != SQLITE_OK) Fail(sqlite3_db_handle(stmt), "bind");
    }
    void Bind(int index, std::string_view value) override {
        if (sqlite3_bind_text(stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) != SQLITE_OK)
            Fail(sqlite3_db_handle(stmt), "bind");
    }
    void BindNull(int index) override {
        if (sqlite3_bind_null(stmt, index) != SQLITE_OK) Fail(sqlite3_db_handle(stmt), "bind");
    }
    bool Step() override {
        int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        Fail(sqlite3_db_handle(stmt), "step");
    }
    int64_t Int(int column) const override { return sqlite3_column_int64(stmt, column); }
    bool IsNull(int column) const override { return sqlite3_column_type(stmt, column) == SQLITE_NULL; }
    std::string Text(int column) const override {
        const unsigned char* p = sqlite3_column_text(stmt, column);
        int n = sqlite3_column_bytes(stmt, column);
        return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
    }
    void Reset() override {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }

private:
    sqlite3_stmt* stmt;
};

}  // namespace

SqliteConnection::SqliteConnection(const std::string& path, bool writer) {
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (writer ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error("cannot open database " + path + ": " + msg);
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    Exec("PRAGMA foreign_keys=ON");
    if (writer) {
        Exec("PRAGMA journal_mode=WAL");
        // Each checkpoint ends in a flush to disk; fewer, larger ones keep settlements fast. The
        // log file is cut back after a checkpoint so a burst does not leave it large.
        Exec("PRAGMA wal_autocheckpoint=8000");
        Exec("PRAGMA journal_size_limit=67108864");
    }
    // WAL with NORMAL keeps every commit atomic; a power cut may lose only the last commits.
    Exec("PRAGMA synchronous=NORMAL");
}

SqliteConnection::~SqliteConnection() {
    cache.clear();
    sqlite3_close(db);
}

Statement SqliteConnection::Prepare(const char* sql) {
    auto it = cache.find(sql);
    if (it != cache.end()) return Statement(*it->second);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) Fail(db, "prepare");
    auto& cursor = cache.emplace(sql, std::make_unique<SqliteCursor>(stmt)).first->second;
    return Statement(*cursor);
}

void SqliteConnection::Exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        int code = sqlite3_extended_errcode(db);
        bool busy = (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED;
        throw DbError("exec: " + msg, std::to_string(code), busy);
    }
}

void SqliteConnection::Commit() {
    // A statement still stepping keeps its read snapshot past COMMIT, and while any snapshot is
    // held the log can never start over: it would grow without bound under steady writes.
    for (sqlite3_stmt* st = sqlite3_next_stmt(db, nullptr); st; st = sqlite3_next_stmt(db, st))
        if (sqlite3_stmt_busy(st)) sqlite3_reset(st);
    Exec("COMMIT");
}

}  // namespace korvish::store
