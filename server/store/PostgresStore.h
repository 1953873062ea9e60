#pragma once
#include <memory>
#include <string>

#include "server/store/Store.h"

namespace korvish::store {

// The store several nodes share, at a postgresql://USER@HOST:PORT/DB address, with a pool of
// `connections` connections.
std::unique_ptr<Store> OpenPostgresStore(const std::string& url, int connections);

}  // namespace korvish::store
