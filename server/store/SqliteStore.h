#pragma once
#include <memory>
#include <string>

#include "server/store/Store.h"

namespace korvish::store {

// The embedded store in the database file `path`, with `readers` reader connections.
std::unique_ptr<Store> OpenSqliteStore(const std::string& path, int readers);

}  // namespace korvish::store
