// The server's option table: every row writes the settings it names, refuses what is out of its
// bounds, and shows a default that reads back as the same value.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "server/options/Options.h"

namespace {

using korvish::options::Kind;
using korvish::options::ServerConfig;
using korvish::options::ServerOptions;

// Parses `args` (after the program name) into a fresh default configuration.
ServerConfig Parse(std::vector<std::string> args) {
    // The folder passed in stands for the one the program runs from; the default resource paths
    // are built on it. `config` must stay alive until parsing is done, since the options write
    // into it.
    ServerConfig config = korvish::options::DefaultConfig("/opt/korvish/bin");
    CLI::App app;
    korvish::options::AddOptions(app, config, ServerOptions());
    // CLI11 takes a vector of arguments last one first and reads from its back. Given in plain
    // order, "--threads 3" would be read as "3 --threads". A refused value leaves this function as
    // a CLI::ParseError.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
    return config;
}

TEST(ServerOptions, RowsAreDistinctAndEachFillsASetting) {
    std::set<std::string> names;
    for (const auto& row : ServerOptions()) {
        // insert reports false in `second` when the name is already in the set, which is how a
        // duplicate row shows up.
        EXPECT_TRUE(names.insert(row.name).second) << row.name << " twice";
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test.
        EXPECT_EQ(row.name.rfind("--", 0), 0u) << row.name;
        EXPECT_FALSE(row.fills.empty()) << row.name;
        EXPECT_FALSE(row.help.empty()) << row.name;
        if (row.kind == Kind::Integer || row.kind == Kind::Real) {
            EXPECT_LE(row.low, row.high) << row.name;
        }
    }
}

TEST(ServerOptions, EveryShownDefaultReadsBackUnchanged) {
    const ServerConfig defaults = korvish::options::DefaultConfig("/opt/korvish/bin");
    for (const auto& row : ServerOptions()) {
        // Rows without a `show` function, or whose default shows as empty text, have nothing to
        // read back and are passed over.
        if (!row.show) continue;
        std::string shown = row.show(defaults);
        if (shown.empty()) continue;
        // A fresh copy for each row keeps what one row sets from hiding a mistake in the next.
        ServerConfig config = defaults;
        // `set` returns an empty string when it takes the value and the reason when it refuses it.
        EXPECT_EQ(row.set(config, shown), "") << row.name << " refuses its own default " << shown;
        EXPECT_EQ(row.show(config), shown) << row.name;
    }
}

TEST(ServerOptions, ValuesReachEverySettingTheirRowNames) {
    auto c = Parse({"--listen", "10.1.2.3:0", "--threads", "3", "--turn-seconds", "0.5", "--turn-grace-seconds", "0.2",
                    "--push-play-ttl-seconds", "1.5", "--room-queue-frames", "64", "--room-queue-bytes", "4096",
                    "--ping-seconds", "7", "--week-start", "mon", "--public-address", "rooms.example:443",
                    "--no-console", "--data-dir", "/var/korvish", "--web-root", "/srv/play", "--rate-limit", "0.001"});
    EXPECT_EQ(c.net.host, "10.1.2.3");
    EXPECT_EQ(c.net.port, 0);
    EXPECT_EQ(c.net.threads, 3);
    EXPECT_EQ(c.net.readThreads, 3);
    // One row can feed several settings: --threads 3 also sets the read threads, and the store's
    // connections follow as 3 readers, the write and slow threads, and one more.
    EXPECT_EQ(c.StoreConnections(), 3 + c.net.writeThreads + c.net.slowThreads + 1);
    // Options given in seconds are kept in whole milliseconds: 0.5 becomes 500, 0.2 becomes 200
    // and 1.5 becomes 1500.
    EXPECT_EQ(c.rooms.registry.referee.turnMs, 500);
    EXPECT_EQ(c.rooms.registry.referee.graceMs, 200);
    EXPECT_EQ(c.push.push.playTtlMs, 1500);
    // The WebSocket limits are the same for both channels.
    EXPECT_EQ(c.rooms.socket.maxQueueFrames, 64u);
    EXPECT_EQ(c.push.socket.maxQueueFrames, 64u);
    EXPECT_EQ(c.rooms.socket.maxQueueBytes, 4096u);
    EXPECT_EQ(c.push.socket.maxQueueBytes, 4096u);
    EXPECT_EQ(c.rooms.socket.pingSeconds, 7);
    EXPECT_EQ(c.push.socket.pingSeconds, 7);
    EXPECT_EQ(c.api.weekStartDay, 1);
    EXPECT_EQ(c.api.roomAddress, "rooms.example:443");
    // Giving an address also raises this flag, which stays false by default.
    EXPECT_TRUE(c.api.roomAddressForced);
    EXPECT_FALSE(c.console);
    EXPECT_EQ(c.webRoot, "/srv/play");
    // Only --data-dir was given; the database URL is worked out from it.
    EXPECT_EQ(c.DatabaseUrl(), "sqlite:/var/korvish/korvish.db");
    EXPECT_DOUBLE_EQ(c.api.ratePerSecond, 0.001);
}

TEST(ServerOptions, ARepeatableOptionAddsEachValue) {
    auto c = Parse({"--trusted-proxy", "10.0.0.0/8", "--trusted-proxy", "192.0.2.7"});
    EXPECT_TRUE(c.net.trustedProxies.Trusts("10.200.1.1"));
    EXPECT_TRUE(c.net.trustedProxies.Trusts("192.0.2.7"));
    EXPECT_FALSE(c.net.trustedProxies.Trusts("192.0.2.8"));
    EXPECT_TRUE(Parse({}).net.trustedProxies.Empty());
}

TEST(ServerOptions, DefaultsComeFromTheMachineAndTheServices) {
    auto c = Parse({});
    EXPECT_EQ(c.catalogue, "/opt/korvish/bin/res/avatars.json");
    EXPECT_EQ(c.consoleSettings.webDir, "/opt/korvish/bin/res/console");
    // The default depends on the machine's processors, so only its lower bound can be checked.
    EXPECT_GE(c.net.threads, 2);
    EXPECT_EQ(c.net.readThreads, c.net.threads);
    EXPECT_TRUE(c.console);
    EXPECT_FALSE(c.api.roomAddressForced);
    EXPECT_EQ(c.net.host + ":" + std::to_string(c.net.port), "127.0.0.1:8080");
    EXPECT_EQ(c.DatabaseUrl(), "sqlite:./korvish.db");
}

TEST(ServerOptions, BadValuesAreRefusedNamingTheOption) {
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // The idle rows sit just outside both ends of 1 to 3600. "nan" needs its own refusal because
    // it compares false with any bound, and the last row is 2^64 - 1, too large for a signed
    // 64-bit integer. Each row needs an option and a value, as the loop reads both.
    const Case cases[] = {
        {{"--idle-seconds", "0"}, "from 1 to 3600"},
        {{"--idle-seconds", "3601"}, "from 1 to 3600"},
        {{"--threads", "1.5"}, "whole number"},
        {{"--threads", "2x"}, "whole number"},
        {{"--rate-limit", "-1"}, "from 0"},
        {{"--turn-seconds", "nan"}, "wants a number"},
        {{"--turn-seconds", "0.05"}, "from 0.1 to 3600"},
        {{"--listen", "localhost"}, "HOST:PORT"},
        {{"--listen", ":8080"}, "HOST:PORT"},
        {{"--listen", "127.0.0.1:65536"}, "HOST:PORT"},
        {{"--week-start", "tue"}, "sat, sun, mon"},
        {{"--public-address", ""}, "HOST:PORT"},
        {{"--trusted-proxy", "10.0.0.0/40"}, "--trusted-proxy"},
        {{"--max-header-bytes", "18446744073709551615"}, "whole number"},
    };
    for (const Case& c : cases) {
        try {
            Parse(c.args);
            // Reached only when Parse did not throw. The failure is recorded without stopping, so
            // the remaining rows still run.
            ADD_FAILURE() << c.args[0] << " " << c.args[1] << " was taken";
        } catch (const CLI::ParseError& e) {
            std::string what = e.what();
            // The message must name the option as well as the reason, so that whoever starts the
            // server knows which argument to change.
            EXPECT_NE(what.find(c.args[0]), std::string::npos) << what;
            EXPECT_NE(what.find(c.says), std::string::npos) << what;
        }
    }
}

TEST(ServerOptions, HelpListsEveryRowWithItsBoundsAndDefault) {
    ServerConfig config = korvish::options::DefaultConfig("/opt/korvish/bin");
    CLI::App app;
    korvish::options::AddOptions(app, config, ServerOptions());
    std::string help = app.help();
    for (const auto& row : ServerOptions()) EXPECT_NE(help.find(row.name), std::string::npos) << row.name;
    // A number shows its type, its bounds and, after the equals sign, its default; an option with
    // fixed choices lists the words instead of bounds. Changing a default or a bound in the table
    // means changing these texts too.
    EXPECT_NE(help.find("--idle-seconds INT 1..3600=30"), std::string::npos) << help;
    EXPECT_NE(help.find("--turn-seconds NUMBER 0.1..3600=60"), std::string::npos) << help;
    EXPECT_NE(help.find("--week-start sat|sun|mon=sat"), std::string::npos) << help;
}

}  // namespace
