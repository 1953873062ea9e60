#pragma once
// `korvish-server admin …`: configuration values, cities, campaigns, players and their ledgers.
#include <CLI/CLI.hpp>
#include <functional>
#include <ostream>

#include "server/store/Store.h"

namespace korvish::admin {

// Registers the admin subcommands on `admin`; the returned action runs the chosen one.
std::function<int(store::Store&, std::ostream&)> Register(CLI::App& admin);

}  // namespace korvish::admin
