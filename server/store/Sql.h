#pragma once
// What the store needs of a SQL database, the same over SQLite and PostgreSQL: statements
// prepared once per connection and bound by position (written ?1, ?2 … in the text), rows read
// by column, transactions and savepoints. Only parameterised statements ever carry outside data.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvish::store {

enum class Dialect { Sqlite, Postgres };

// A database refusal. `retry` is set when running the whole transaction again may succeed
// (a serialisation conflict, a deadlock, a unique key another transaction took meanwhile).
class DbError : public std::runtime_error {
public:
    DbError(const std::string& what, std::string state, bool retry)
        : std::runtime_error(what), sqlState(std::move(state)), retryable(retry) {}
    std::string sqlState;
    bool retryable = false;
    // The database could not be reached or stopped answering (no connection, a connection lost,
    // the server shutting down, a statement cancelled): worth "try again" rather than a fault.
    bool unavailable() const {
        return sqlState.empty() || sqlState.rfind("08", 0) == 0 || sqlState.rfind("57", 0) == 0 ||
               sqlState.rfind("53", 0) == 0;
    }
};

// One prepared statement of one connection; the backend keeps it for reuse.
class SqlCursor {
public:
    virtual ~SqlCursor() = default;
    virtual void Bind(int index, int64_t value) = 0;
    virtual void Bind(int index, std::string_view value) = 0;
    virtual void BindNull(int index) = 0;
    virtual bool Step() = 0;  // true while a row is there
    virtual int64_t Int(int column) const = 0;
    virtual bool IsNull(int column) const = 0;
    virtual std::string Text(int column) const = 0;
    virtual void Reset() = 0;  // forgets bindings and rows
};

// A use of a prepared statement; resets it when it goes out of scope.
class Statement {
public:
    explicit Statement(SqlCursor& c) : cursor(&c) {}
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { cursor->Reset(); }
    Statement& Bind(int index, int64_t value) {
        cursor->Bind(index, value);
        return *this;
    }
    Statement& Bind(int index, std::string_view value) {
        cursor->Bind(index, value);
        return *this;
    }
    Statement& BindNull(int index) {
        cursor->BindNull(index);
        return *this;
    }
    Statement& Bind(int index, std::optional<int64_t> value) { return value ? Bind(index, *value) : BindNull(index); }
    bool Step() { return cursor->Step(); }
    void Run() { while (Step()) {} }
    int64_t Int(int column) const { return cursor->Int(column); }
    bool IsNull(int column) const { return cursor->IsNull(column); }
    std::string Text(int column) const { return cursor->Text(column); }

private:
    SqlCursor* cursor;
};

class SqlConnection {
public:
    virtual ~SqlConnection() = default;
    virtual Dialect dialect() const = 0;
    // `sql` is a string literal: statements are kept per connection, keyed by its address.
    virtual Statement Prepare(const char* sql) = 0;
    // Statements without parameters, e.g. a migration.
    virtual void Exec(const std::string& sql) = 0;
    // Rows changed by the statement run last.
    virtual int64_t Changes() const = 0;
    // A transaction that writes: SQLite takes the write lock at once; on PostgreSQL the
    // statements lock the rows they decide on (a deadlock or a unique key taken meanwhile throws
    // a retryable DbError).
    virtual void BeginWrite() = 0;
    // A consistent snapshot for several reads.
    virtual void BeginRead() = 0;
    virtual void Commit() { Exec("COMMIT"); }
    void Rollback() noexcept {
        try {
            Exec("ROLLBACK");
        } catch (...) {
        }
    }
};

// BeginWrite … Commit; rolls back when left without Commit().
class WriteTransaction {
public:
    explicit WriteTransaction(SqlConnection& c) : conn(c) { conn.BeginWrite(); }
    ~WriteTransaction() {
        if (!done) conn.Rollback();
    }
    void Commit() {
        conn.Commit();
        done = true;
    }

private:
    SqlConnection& conn;
    bool done = false;
};

// Runs `fn` in a read snapshot of `c`.
template <typename Fn>
auto InReadSnapshot(SqlConnection& c, Fn&& fn) {
    c.BeginRead();
    try {
        auto result = fn();
        c.Commit();
        return result;
    } catch (...) {
        c.Rollback();
        throw;
    }
}

}  // namespace korvish::store
