#pragma once
// The operator console: static pages under /korvish/console/ and their JSON API under
// /korvish/console/api/, for operators who log in with the accounts `admin operator add` makes.
#include <cstdint>
#include <functional>
#include <string>

#include "server/console/Sessions.h"
#include "server/http/ClientAddress.h"
#include "server/http/Router.h"
#include "server/store/Store.h"

namespace korvish::console {

struct ConsoleSettings {
    std::string webDir;  // the folder of index.html, console.css and console.js
    SessionSettings sessions;
    // Client addresses the console answers; to every other one its paths do not exist (404).
    // Empty: loopback only.
    http::NetworkList allowed;
    // Logins one client address may try, a minute and in a burst.
    double loginsPerMinute = 10;
    double loginBurst = 10;
};

// Figures only the live services know; each may be empty (the page then shows a dash).
struct LiveSources {
    std::function<int64_t()> openRooms;
    std::function<int64_t()> devicesInRooms;
    std::function<uint64_t()> requestsServed;  // a running count; the console takes the rate
};

void Register(http::Router& router, store::Store& store, const ConsoleSettings& settings, LiveSources live);

}  // namespace korvish::console
