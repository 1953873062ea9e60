#pragma once
// The PostgreSQL connection (libpq): statements prepared once per connection under a name,
// parameters sent separately from the text, results read as text.
#include <libpq-fe.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "server/store/Sql.h"

namespace korvish::store {

class PostgresConnection final : public SqlConnection {
public:
    // `url` is a libpq connection URI: postgresql://USER@HOST:PORT/DB.
    explicit PostgresConnection(const std::string& url);
    ~PostgresConnection() override;
    Dialect dialect() const override { return Dialect::Postgres; }
    Statement Prepare(const char* sql) override;
    void Exec(const std::string& sql) override;
    int64_t Changes() const override { return changes; }
    // Read committed: what an operation reads before it writes, it reads with FOR UPDATE, so a
    // second transaction on the same rows waits and then sees the first one's result.
    void BeginWrite() override { Exec("BEGIN"); }
    void BeginRead() override { Exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"); }
    bool Broken() const { return PQstatus(conn) != CONNECTION_OK; }

    PGconn* Handle() const { return conn; }
    void NoteChanges(int64_t n) { changes = n; }

private:
    PGconn* conn = nullptr;
    int64_t changes = 0;
    std::unordered_map<const char*, std::unique_ptr<SqlCursor>> cache;
};

// ?1, ?2 … become $1, $2 …; quoted text is left alone.
std::string PostgresPlaceholders(const char* sql);
// Throws the error a result carries, if any; retryable for conflicts a new attempt may clear.
void CheckPostgresResult(PGconn* conn, PGresult* result, const char* what);

}  // namespace korvish::store
