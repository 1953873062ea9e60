#include "server/store/Sqlite.h"

#include <stdexcept>

namespace korvish::store {

namespace {
[[noreturn]] void Fail(sqlite3* db, const char* what) {
    throw std::runtime_error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}
}  // namespace

Statement& Statement::Bind(int index, int64_t value) {
    if (sqlite3_bind_int64(stmt, index, value) != SQLITE_OK) Fail(sqlite3_db_handle(stmt), "bind");
    return *this;
}

Statement& Statement::Bind(int index, std::string_view value) {
    if (sqlite3_bind_text(stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        Fail(sqlite3_db_handle(stmt), "bind");
    return *this;
}

Statement& Statement::BindNull(int index) {
    if (sqlite3_bind_null(stmt, index) != SQLITE_OK) Fail(sqlite3_db_handle(stmt), "bind");
    return *this;
}

bool Statement::Step() {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Fail(sqlite3_db_handle(stmt), "step");
}

std::string Statement::Text(int column) const {
    const unsigned char* p = sqlite3_column_text(stmt, column);
    int n = sqlite3_column_bytes(stmt, column);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

Connection::Connection(const std::string& path, bool writer) {
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (writer ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error("cannot open database " + path + ": " + msg);
    }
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

Connection::~Connection() {
    for (auto& [sql, stmt] : cache) sqlite3_finalize(stmt);
    sqlite3_close(db);
}

Statement Connection::Prepare(const char* sql) {
    auto it = cache.find(sql);
    if (it != cache.end()) return Statement(it->second);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
        Fail(db, "prepare");
    cache.emplace(sql, stmt);
    return Statement(stmt);
}

void Connection::Exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        throw std::runtime_error(std::string("exec: ") + msg);
    }
}

Transaction::Transaction(Connection& c) : conn(c) { conn.Exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
    if (!done) sqlite3_exec(conn.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit() {
    // A statement still stepping keeps its read snapshot past COMMIT, and while any snapshot is
    // held the log can never start over: it would grow without bound under steady writes.
    for (sqlite3_stmt* st = sqlite3_next_stmt(conn.Handle(), nullptr); st; st = sqlite3_next_stmt(conn.Handle(), st))
        if (sqlite3_stmt_busy(st)) sqlite3_reset(st);
    conn.Exec("COMMIT");
    done = true;
}

}  // namespace korvish::store
