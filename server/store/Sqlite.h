#pragma once
// The SQLite connection: statements kept prepared per connection, WAL so that readers run beside
// the one writer.
#include <sqlite3.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "server/store/Sql.h"

namespace korvish::store {

class SqliteConnection final : public SqlConnection {
public:
    SqliteConnection(const std::string& path, bool writer);
    ~SqliteConnection() override;
    Dialect dialect() const override { return Dialect::Sqlite; }
    Statement Prepare(const char* sql) override;
    void Exec(const std::string& sql) override;
    int64_t Changes() const override { return sqlite3_changes(db); }
    void BeginWrite() override { Exec("BEGIN IMMEDIATE"); }
    void BeginRead() override { Exec("BEGIN"); }
    void Commit() override;
    sqlite3* Handle() const { return db; }

private:
    sqlite3* db = nullptr;
    std::unordered_map<const char*, std::unique_ptr<SqlCursor>> cache;  // keyed by the literal's address
};

}  // namespace korvish::store
