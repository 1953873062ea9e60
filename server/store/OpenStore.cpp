/*
 * Chooses the database backend from the address alone: PostgreSQL URIs go to the pooled store, and
 * a file path goes to SQLite. An address that fits neither ends in an exception.
 */
#include <stdexcept>

#include "server/store/PostgresStore.h"
#include "server/store/SqliteStore.h"
#include "server/store/Store.h"

namespace korvish::store {

namespace {
bool IsPostgres(const std::string& url) {
    return url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0;
}
}  // namespace

std::optional<std::string> SqliteFileOf(const std::string& url) {
    if (IsPostgres(url)) return std::nullopt;
    if (url.rfind("sqlite:", 0) == 0) return url.substr(7);
    if (url.find("://") != std::string::npos) return std::nullopt;
    return url;
}

std::unique_ptr<Store> OpenStore(const std::string& url, int connections) {
    if (IsPostgres(url)) return OpenPostgresStore(url, connections);
    auto path = SqliteFileOf(url);
    if (!path)
        // The address is not repeated: it may hold a password.
        throw std::runtime_error("unsupported database address (sqlite:PATH or postgresql://USER@HOST:PORT/DB)");
    return OpenSqliteStore(*path, connections);
}

}  // namespace korvish::store
