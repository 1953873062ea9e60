#pragma once
// A thin layer over the SQLite C API: connections with a cache of prepared statements, and
// statements that bind by position. Only parameterised statements are ever run with outside data.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace korvish::store {

class Statement {
public:
    explicit Statement(sqlite3_stmt* s) : stmt(s) {}
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
    Statement& Bind(int index, int64_t value);
    Statement& Bind(int index, std::string_view value);
    Statement& BindNull(int index);
    Statement& Bind(int index, std::optional<int64_t> value) {
        return value ? Bind(index, *value) : BindNull(index);
    }
    // Steps once: true while a row is there.
    bool Step();
    void Run() { while (Step()) {} }
    int64_t Int(int column) const { return sqlite3_column_int64(stmt, column); }
    bool IsNull(int column) const { return sqlite3_column_type(stmt, column) == SQLITE_NULL; }
    std::string Text(int column) const;

private:
    sqlite3_stmt* stmt;
};

class Connection {
public:
    Connection(const std::string& path, bool writer);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Statement Prepare(const char* sql);
    void Exec(const char* sql);
    int64_t LastInsertId() const { return sqlite3_last_insert_rowid(db); }
    int Changes() const { return sqlite3_changes(db); }
    sqlite3* Handle() const { return db; }

private:
    sqlite3* db = nullptr;
    std::unordered_map<const char*, sqlite3_stmt*> cache;  // keyed by the literal's address
};

// BEGIN IMMEDIATE … COMMIT; rolls back when left without Commit().
class Transaction {
public:
    explicit Transaction(Connection& c);
    ~Transaction();
    void Commit();

private:
    Connection& conn;
    bool done = false;
};

}  // namespace korvish::store
