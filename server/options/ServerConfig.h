#pragma once
// Everything one korvish-server process is started with: the settings of each service, filled
// from the command line by the option table (Options.h), and the few values main() acts on
// itself. The services' own defaults are the server's defaults.
#include <algorithm>
#include <filesystem>
#include <string>

#include "server/api/Api.h"
#include "server/cluster/Node.h"
#include "server/console/Console.h"
#include "server/net/Server.h"
#include "server/push/PushService.h"
#include "server/rooms/RoomService.h"

namespace korvish::options {

struct ServerConfig {
    std::string database;   // sqlite:PATH or postgresql://…; empty: korvish.db in api.dataDir
    std::string timeZone;   // IANA name; empty: the system's
    std::string catalogue;  // the design catalogue JSON
    std::string redis;      // redis://HOST:PORT of a cluster; empty: this node alone
    int64_t redisDeadlineMs = 1000;  // the longest wait for Redis to connect or to answer one call
    cluster::NodeSettings cluster;   // with --redis (its group is the database's)
    bool console = true;    // serve the operator console
    std::string webRoot;    // folder of the browser game served at /korvish/play/; empty: not served
    net::Settings net;
    api::Settings api;
    rooms::RoomServiceSettings rooms;
    push::PushServiceSettings push;
    console::ConsoleSettings consoleSettings;

    // The database as given, or the SQLite file in the data folder.
    std::string DatabaseUrl() const;
    // Store connections a server needs: one per reading lane, the writers and one more. With
    // one writer connection (SQLite) the changes' threads read little on their own (their
    // changes run on the writer): a few readers serve them all.
    int StoreConnections(bool oneWriter = false) const {
        return net.readThreads + (oneWriter ? std::min(net.writeThreads, 4) : net.writeThreads) + net.slowThreads + 1;
    }
    // --write-threads 0 made definite for the database: on SQLite every change waiting on a
    // thread of its own joins the next commit, so more threads mean fuller commits; on
    // PostgreSQL each thread holds a connection of the shared server.
    void ResolveWriteThreads(bool sqlite) {
        if (net.writeThreads == 0) net.writeThreads = sqlite ? 64 : 4;
    }
};

// The defaults that depend on the machine: the files beside the binary in `binaryDir`/res and
// as many connection threads as cores (at least two).
ServerConfig DefaultConfig(const std::filesystem::path& binaryDir);

}  // namespace korvish::options
