/*
 * Turns one table of option rows into the server's command line and fills a ServerConfig from it.
 * Small builder functions each make a row whose set function parses the text, checks it and writes
 * through a field accessor, and whose show function, if it has one, reads the same setting back as
 * text. The table is built once and kept for the life of the process. AddOptions registers the
 * rows with CLI11 and hands the parser callbacks that refer to the rows and to the caller's
 * config, so both must still exist when parsing runs. Starting values have to be in the config
 * before AddOptions, because the defaults in the help text are read from it there.
 */
#include "server/options/Options.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <iomanip>
#include <sstream>
#include <thread>
#include <type_traits>
#include <utility>

namespace korvish::options {

namespace fs = std::filesystem;

// The URL is worked out at each call and not stored, so a data folder changed by --data-dir also
// moves the default database. With dataDir "data" and no database set, the result on Linux is
// "sqlite:data/korvish.db". A database that is set is returned as it stands, with no check of its
// scheme.
std::string ServerConfig::DatabaseUrl() const {
    return database.empty() ? "sqlite:" + (fs::path(api.dataDir) / "korvish.db").string() : database;
}

// Paths are built from the binary's folder and not from the working directory, so the resources
// are found wherever the server is started from. Settings not assigned here keep the initial
// values of ServerConfig.
ServerConfig DefaultConfig(const fs::path& binaryDir) {
    ServerConfig config;
    config.catalogue = (binaryDir / "res" / "avatars.json").string();
    config.consoleSettings.webDir = (binaryDir / "res" / "console").string();
    // hardware_concurrency may return 0 when the count is unknown, so the floor of 2 covers that
    // case as well as a single core: 0 gives 2, 1 gives 2, 8 gives 8. The literal is 2u because
    // std::max needs both arguments of one type.
    config.net.threads = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    // Kept equal to net.threads because --threads writes both settings but shows the first one as
    // its default; if they differed here, the help text would be wrong for the read threads.
    config.net.readThreads = config.net.threads;
    config.net.writeThreads = 0;  // by the database: ResolveWriteThreads
    return config;
}

namespace {

// One setting an option writes: its name in ServerConfig and the way to reach it.
template <class T>
struct Field {
    // Points at the string literal made by FIELD, which lives as long as the program, so a Field
    // can be copied freely.
    const char* name;
    // A plain function pointer taking the config as an argument: the row is bound to no particular
    // ServerConfig, and the same row can read the defaults and write the live one.
    T& (*at)(ServerConfig&);
};

// Deduces the setting's type from what the accessor returns: an accessor giving int& makes a
// Field<int>. The builders rely on this, so a setting of the wrong type for its row, such as a
// string given to Seconds, does not compile.
template <class F>
auto MakeField(const char* name, F at) {
    using T = std::remove_reference_t<decltype(at(std::declval<ServerConfig&>()))>;
    // The unary plus turns the lambda into a function pointer. This works just for lambdas without
    // captures, which is what FIELD writes.
    return Field<T>{name, +at};
}

// The name is the path itself, so that the table cannot name one setting and fill another.
#define FIELD(path) MakeField(#path, [](ServerConfig& c) -> auto& { return c.path; })

// Showing reads through the same accessors that writing uses; nothing is written.
template <class T>
const T& Read(const ServerConfig& config, const Field<T>& field) {
    // The accessors take a mutable config, so const is cast away for the call alone; the return
    // type puts it back before the caller sees the setting. The reference points into `config` and
    // is valid no longer than it is.
    return field.at(const_cast<ServerConfig&>(config));
}

// Keeps the order of the arguments, so for --threads the result is "net.threads", then
// "net.readThreads".
template <class... Fs>
std::vector<std::string> Names(const Fs&... fields) {
    return {fields.name...};
}

// Fifteen significant digits print the table's large bounds in full, where the stream's default of
// six would turn 10000000 into 1e+07. It also stays below the digits at which binary rounding
// shows, so 0.05 prints as 0.05. Trailing zeros are not written.
std::string NumberText(double value) {
    std::ostringstream out;
    out << std::setprecision(15) << value;
    return out.str();
}

// A refusal is a phrase without the option's name or the offending text, since AddOptions puts the
// name before it and the text after it.
std::string OutOfBounds(double low, double high) {
    return "wants a number from " + NumberText(low) + " to " + NumberText(high);
}

// The whole text must be a number. from_chars skips no spaces and takes no plus sign, and it stops
// at the first character that does not fit, so "12x" and "1.5" fail the end check. Empty text and
// values beyond 64 bits come back as errors. A minus sign is accepted here, and the caller's
// bounds decide about it.
std::optional<int64_t> ParseInteger(const std::string& text) {
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> ParseReal(const std::string& text) {
    // On empty text strtod returns 0 and leaves `end` at the start, which is also the end of the
    // text, so without this test an empty value would pass as 0.
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    // Infinity, overflow such as 1e999 and NaN are refused here. NaN matters most: it compares
    // false with both bounds, so the callers' range checks would let it through.
    if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// A number written as is into each of `fields` (all of one type), within [low, high].
template <class T, class... More>
Option Number(std::string name, double low, double high, std::string help, Field<T> first, More... more) {
    // Stops a row for a text setting at compile time, with an error at this line and not inside
    // the lambdas below.
    static_assert(std::is_arithmetic_v<T>);
    Option row;
    row.name = std::move(name);
    // The setting's own type decides between whole and real numbers, both for the type shown in
    // the help text and for the parser used in set, so the two cannot disagree.
    row.kind = std::is_integral_v<T> ? Kind::Integer : Kind::Real;
    row.help = std::move(help);
    row.low = low;
    row.high = high;
    row.fills = Names(first, more...);
    // Shows the first field alone. A row that fills several settings therefore needs them to start
    // out equal.
    row.show = [first](const ServerConfig& c) { return NumberText(static_cast<double>(Read(c, first))); };
    // The captures are copies because the row outlives this call. Nothing is written before
    // parsing and bounds have both passed, so a refused value leaves every field as it was.
    row.set = [first, more..., low, high](ServerConfig& c, const std::string& text) -> std::string {
        double value = 0;
        if constexpr (std::is_integral_v<T>) {
            auto parsed = ParseInteger(text);
            if (!parsed) return "wants a whole number";
            // Bounds are doubles, so the integer is compared as one. A double holds whole numbers
            // exactly up to 2^53, and the highest bound in the table is 1e11, so no accepted value
            // is rounded.
            value = static_cast<double>(*parsed);
        } else {
            auto parsed = ParseReal(text);
            if (!parsed) return "wants a number";
            value = *parsed;
        }
        // Both ends are allowed: with bounds 1 and 3600, 3600 is written and 3601 refused.
        if (value < low || value > high) return OutOfBounds(low, high);
        // The check above is what keeps this cast defined, so a row's bounds must lie within the
        // range of T. Widening a bound means checking the type of each field the row fills.
        first.at(c) = static_cast<T>(value);
        ((more.at(c) = static_cast<T>(value)), ...);
        return {};
    };
    return row;
}

// Seconds on the command line, milliseconds in the settings.
Option Seconds(std::string name, double low, double high, std::string help, Field<int64_t> ms) {
    // The field is 64 bits wide for a reason: the 30 days that --push-play-ttl-seconds allows are
    // 2592000000 milliseconds, more than a signed 32-bit integer holds.
    Option row;
    row.name = std::move(name);
    row.kind = Kind::Real;
    row.help = std::move(help);
    row.low = low;
    row.high = high;
    row.fills = Names(ms);
    // Divides as a double, so that 1500 milliseconds show as 1.5 and not as 1.
    row.show = [ms](const ServerConfig& c) { return NumberText(static_cast<double>(Read(c, ms)) / 1000); };
    row.set = [ms, low, high](ServerConfig& c, const std::string& text) -> std::string {
        auto value = ParseReal(text);
        if (!value) return "wants a number";
        // Compared before scaling, since the bounds are in seconds like the text.
        if (*value < low || *value > high) return OutOfBounds(low, high);
        // The cast drops any fraction of a millisecond: 0.05 becomes 50, and 0.0125 becomes 12.
        // Where the lower bound is 0, a value under a millisecond ends as 0.
        ms.at(c) = static_cast<int64_t>(*value * 1000);
        return {};
    };
    return row;
}

// The text is stored as given, empty or not, and nothing here checks that a path exists or a URL
// is well formed. With `showDefault` false the row has no show function and the help text prints
// no default, which suits rows such as --database whose help already says what happens when it is
// left out.
Option Text(std::string name, std::string help, Field<std::string> field, bool showDefault = true) {
    Option row;
    row.name = std::move(name);
    row.kind = Kind::Text;
    row.help = std::move(help);
    row.fills = Names(field);
    if (showDefault) row.show = [field](const ServerConfig& c) { return Read(c, field); };
    row.set = [field](ServerConfig& c, const std::string& text) -> std::string {
        field.at(c) = text;
        return {};
    };
    return row;
}

// A flag writes `value` into `field`.
Option Flag(std::string name, std::string help, bool value, Field<bool> field) {
    Option row;
    row.name = std::move(name);
    row.kind = Kind::Flag;
    row.help = std::move(help);
    row.fills = Names(field);
    // The text is ignored; the parameter is there because all rows share one signature. The value
    // comes from the row, which lets --no-console write false into a setting that means "serve the
    // console". Without a show function, no default is listed.
    row.set = [field, value](ServerConfig& c, const std::string&) -> std::string {
        field.at(c) = value;
        return {};
    };
    return row;
}

// One of a few words, each standing for a number.
Option Choice(std::string name, std::string help, std::vector<std::pair<std::string, int>> words, Field<int> field) {
    Option row;
    row.name = std::move(name);
    row.kind = Kind::Choice;
    row.help = std::move(help);
    // The words are copied in the order given, which is the order the help text joins them in.
    for (const auto& w : words) row.choices.push_back(w.first);
    row.fills = Names(field);
    row.show = [words, field](const ServerConfig& c) -> std::string {
        for (const auto& [word, value] : words)
            if (value == Read(c, field)) return word;
        // A number that none of the words stands for gives empty text, and AddOptions then lists
        // no default.
        return {};
    };
    // Words must match exactly, case included. For --week-start, "mon" writes 1, while "Mon" is
    // refused with "wants one of sat, sun, mon".
    row.set = [words, field](ServerConfig& c, const std::string& text) -> std::string {
        for (const auto& [word, value] : words)
            if (word == text) {
                field.at(c) = value;
                return {};
            }
        std::string known;
        // The separator goes before each word but the first, which is recognised by `known` still
        // being empty.
        for (const auto& w : words) known += (known.empty() ? "" : ", ") + w.first;
        return "wants one of " + known;
    };
    return row;
}

// HOST:PORT, split into the listener's host and port.
Option Listen() {
    Option row;
    row.name = "--listen";
    row.kind = Kind::Text;
    row.help = "HOST:PORT to listen on (port 0 picks a free one)";
    row.fills = {"net.host", "net.port"};
    row.show = [](const ServerConfig& c) { return c.net.host + ":" + std::to_string(c.net.port); };
    row.set = [](ServerConfig& c, const std::string& text) -> std::string {
        // Searches from the right so that colons within the host stay in it: "[::1]:8080" splits
        // into "[::1]" and 8080, brackets kept.
        auto colon = text.rfind(':');
        // Text without a colon, with nothing after it or with a port that is not a whole number
        // all end as an empty optional, so the next line can refuse them with one test.
        auto port = colon == std::string::npos ? std::nullopt : ParseInteger(text.substr(colon + 1));
        // An empty host, as in ":8080", is refused too. The range has to be checked before the
        // cast to 16 bits, which would otherwise wrap 65536 to 0, the value that asks for a free
        // port.
        if (colon == 0 || !port || *port < 0 || *port > 65535) return "wants HOST:PORT";
        c.net.host = text.substr(0, colon);
        c.net.port = static_cast<uint16_t>(*port);
        return {};
    };
    return row;
}

// The address published as ServerIP; given, it is answered even over a stored value.
Option PublicAddress() {
    Option row;
    row.name = "--public-address";
    row.kind = Kind::Text;
    row.help = "HOST:PORT the room service is reached at, published as ServerIP (default: the listen address)";
    row.fills = {"api.roomAddress", "api.roomAddressForced"};
    // Only empty text is refused; the form HOST:PORT is not checked. The address and its flag are
    // written together, so the flag is set by this option exactly when an address was given.
    row.set = [](ServerConfig& c, const std::string& text) -> std::string {
        if (text.empty()) return "wants HOST:PORT";
        c.api.roomAddress = text;
        c.api.roomAddressForced = true;
        return {};
    };
    return row;
}

// ADDRESS/PREFIX of a proxy whose forwarding headers are believed; one network per use.
Option TrustedProxy() {
    Option row;
    row.name = "--trusted-proxy";
    row.kind = Kind::Text;
    row.help = "ADDRESS/PREFIX of a reverse proxy whose X-Forwarded-For or X-Real-IP names the client (repeatable)";
    row.fills = {"net.trustedProxies"};
    // Makes AddOptions take a list and call set once for each network, so set has to add to what
    // is there and not replace it.
    row.repeatable = true;
    row.set = [](ServerConfig& c, const std::string& text) {
        std::string error;
        // Add tells success by its result and gives the reason in `error`, which becomes the
        // refusal.
        return c.net.trustedProxies.Add(text, error) ? std::string() : error;
    };
    return row;
}

// Works as TrustedProxy does, one network added per use, but fills the console's own list. There
// is no show function because the help text states the default itself.
Option ConsoleAllow() {
    Option row;
    row.name = "--console-allow";
    row.kind = Kind::Text;
    row.help = "ADDRESS/PREFIX of clients the operator console answers (repeatable; default: loopback only)";
    row.fills = {"consoleSettings.allowed"};
    row.repeatable = true;
    row.set = [](ServerConfig& c, const std::string& text) {
        std::string error;
        return c.consoleSettings.allowed.Add(text, error) ? std::string() : "--console-allow: " + error;
    };
    return row;
}

// A finite number, because each numeric row compares against its bounds and prints them; the help
// text shows it as 1000000000. It also fits a signed 32-bit integer.
constexpr double kNoLimit = 1e9;  // the top of a rate that has no natural bound

// To add a row, pick the builder by the unit and type of the setting: Seconds takes its bounds in
// seconds and needs an int64_t setting in milliseconds, while Number writes the value unscaled.
// Names must differ, since CLI11 throws when an option is added twice. Where 0 means "no limit" or
// "off", the lower bound has to be 0 for that value to get through. Several rows fill two settings
// at once, so a change to one of those reaches both, as --ping-seconds does for room and push
// sockets.
std::vector<Option> MakeOptions() {
    return {
        Listen(),
        Text("--data-dir", "folder of the database file and the pictures", FIELD(api.dataDir)),
        Text("--database", "sqlite:PATH or postgresql://USER@HOST:PORT/DB (default: korvish.db in the data folder)",
             FIELD(database), false),
        Text("--time-zone", "IANA time zone for dates, daily rewards and weeks (default: the system's)",
             FIELD(timeZone), false),
        Text("--catalogue", "design catalogue JSON", FIELD(catalogue)),
        Number("--threads", 1, 256, "connection threads, and the threads that serve reads", FIELD(net.threads),
               FIELD(net.readThreads)),
        Number("--write-threads", 0, 64,
               "threads that serve changes; 0: 64 on SQLite (as many changes as wait share one commit), "
               "4 on PostgreSQL (each holds a connection)",
               FIELD(net.writeThreads)),
        Number("--queue-depth", 1, 1000000, "requests waiting for the database per lane before 503",
               FIELD(net.queueDepth)),
        Number("--rate-limit", 0, kNoLimit, "requests per second per device (0: no limit)", FIELD(api.ratePerSecond)),
        Number("--rate-burst", 0, kNoLimit, "burst of requests per device", FIELD(api.rateBurst)),
        Number("--rate-table-size", 32, 100000000, "devices the rate limiter tracks at once", FIELD(api.rateTableSize)),
        Number("--max-header-bytes", 256, 1 << 24, "largest request line and headers", FIELD(net.headerLimit)),
        Number("--max-body-bytes", 0, 1 << 24, "largest request body (the API reads none)", FIELD(net.bodyLimit)),
        Number("--idle-seconds", 1, 3600, "close a connection idle this long", FIELD(net.idleSeconds)),
        Seconds("--drain-seconds", 0, 86400,
                "on SIGTERM, how long live matches may go on (new rooms refused) before connections close",
                FIELD(net.drainMs)),
        Number("--max-connections", 1, 10000000, "connections held at once (also bounded by the file limit)",
               FIELD(net.maxConnections)),
        Number("--max-connections-per-address", 1, 10000000, "connections held at once from one client address",
               FIELD(net.maxConnectionsPerAddress)),
        Number("--max-sockets-per-device", 0, 10000000,
               "room and push WebSockets held at once by one device (0: no limit)", FIELD(net.maxSocketsPerDevice)),
        TrustedProxy(),
        Text("--tls-cert", "PEM file of the certificate and its chain: serve https and wss (with --tls-key)",
             FIELD(net.tlsCertificate), false),
        Text("--tls-key", "PEM file of the certificate's private key", FIELD(net.tlsKey), false),
        Number("--analytics-events-per-day", 1, 100000000, "analytics events a device may send a day",
               FIELD(api.analyticsEventsPerDay)),
        Number("--analytics-bytes-per-day", 1, 100000000000.0, "bytes of analytics a device may send a day",
               FIELD(api.analyticsBytesPerDay)),
        Number("--registrations-per-address", 1, 100000000, "new players made from one client address an hour",
               FIELD(api.registrationsPerAddressPerHour)),
        Number("--referrals-per-referrer", 0, 100000000, "referral rewards one referrer gets a day",
               FIELD(api.referralsPerReferrerPerDay)),
        Number("--max-query-bytes", 64, 1 << 20, "longest query string", FIELD(api.maxQueryBytes)),
        Choice("--week-start", "first day of the weekly leaderboard: sat, sun or mon", {{"sat", 6}, {"sun", 0}, {"mon", 1}},
               FIELD(api.weekStartDay)),
        PublicAddress(),
        Number("--room-frame-bytes", 256, 1 << 20, "largest room-service frame", FIELD(rooms.session.maxFrameBytes)),
        Number("--room-rate", 0, kNoLimit, "room-service requests per second per connection (0: no limit)",
               FIELD(rooms.session.ratePerSecond)),
        Number("--room-burst", 0, kNoLimit, "burst of room-service requests per connection",
               FIELD(rooms.session.rateBurst)),
        // The WebSocket limits hold for the room service and the push channel alike.
        Number("--room-queue-frames", 1, 1 << 20, "frames waiting to be sent per connection",
               FIELD(rooms.socket.maxQueueFrames), FIELD(push.socket.maxQueueFrames)),
        Number("--room-queue-bytes", 1024, 1 << 30, "bytes waiting to be sent per connection",
               FIELD(rooms.socket.maxQueueBytes), FIELD(push.socket.maxQueueBytes)),
        Number("--ping-seconds", 1, 3600, "ping every WebSocket this often; drop one that answers neither of two pings",
               FIELD(rooms.socket.pingSeconds), FIELD(push.socket.pingSeconds)),
        Seconds("--turn-grace-seconds", 0, 3600, "time a match room allows beyond the 60-second turn",
                FIELD(rooms.registry.referee.graceMs)),
        Seconds("--turn-seconds", 0.1, 3600, "the turn limit match rooms enforce (tests shorten it)",
                FIELD(rooms.registry.referee.turnMs)),
        Number("--house-pace-percent", 0, 1000,
               "the house player's waits before its moves, in percent of the game's (tests shorten them)",
               FIELD(rooms.house.pacePercent)),
        Number("--house-threads", 0, 256,
               "threads all seated house players share, their searches included (0: one per core)",
               FIELD(rooms.house.threads)),
        Seconds("--rejoin-grace", 0, 3600,
                "seconds a match keeps the seat of a lost connection for its player to rejoin (0: off)",
                FIELD(rooms.registry.rejoinGraceMs)),
        Number("--match-ping-seconds", 0, 3600,
               "ping the connections of a match in play this often, so that a silent one is dropped and its seat held "
               "within about two periods (0: as any WebSocket)",
               FIELD(rooms.registry.matchPingSeconds)),
        Seconds("--redis-deadline-seconds", 0.05, 60,
                "the longest a request waits for Redis to connect or answer before it is answered \"try again\"",
                FIELD(redisDeadlineMs)),
        Seconds("--bus-deadline-seconds", 0.1, 600,
                "the longest a cluster node's bus link to Redis waits to connect or for a reply, and for the "
                "node's own message to come back, before it is made again",
                FIELD(cluster.busDeadlineMs)),
        Seconds("--push-refresh-seconds", 0.1, 3600,
                "how often a cluster node puts back the push records of its connections that Redis lost",
                FIELD(push.refreshMs)),
        Seconds("--match-sweep-seconds", 0.1, 600, "how often open matches whose room is gone are looked for",
                FIELD(rooms.matchSweep.periodMs)),
        Seconds("--node-gone-seconds", 0, 3600,
                "a node whose alive key stays missing this long has lost its rooms: their unfinished matches are refunded",
                FIELD(rooms.matchSweep.goneAfterMs)),
        Seconds("--unreported-result-seconds", 0, 3600,
                "a match decided this long ago and not reported is settled as its record says",
                FIELD(rooms.matchSweep.decidedAfterMs)),
        Seconds("--unrecorded-match-seconds", 1, 3600,
                "a started match of two players whose room stored no record this long is refunded",
                FIELD(rooms.matchSweep.unboundAfterMs)),
        Text("--redis", "redis://HOST:PORT shared by the nodes of a cluster: room directory and messages between nodes "
             "(default: this node alone)", FIELD(redis), false),
        Number("--max-rooms", 1, 100000000, "rooms the service holds at once", FIELD(rooms.registry.maxRooms)),
        Number("--room-create-rate", 0, kNoLimit, "rooms one player may create a second over all its connections (0: no limit)",
               FIELD(rooms.session.createRate)),
        Number("--room-create-burst", 0, kNoLimit, "burst of rooms one player may create", FIELD(rooms.session.createBurst)),
        Number("--max-rooms-per-player", 0, 100000000, "rooms one player's creates keep open at once (0: no limit)",
               FIELD(rooms.registry.maxRoomsPerPlayer)),
        Seconds("--room-max-player-ttl-seconds", 0, 86400,
                "longest a room keeps a dropped player's place, whatever the client asks",
                FIELD(rooms.registry.maxPlayerTtlMs)),
        Seconds("--room-max-empty-ttl-seconds", 0, 86400, "longest an empty room is kept, whatever the client asks",
                FIELD(rooms.registry.maxEmptyRoomTtlMs)),
        Text("--web-root", "folder of the browser game, served at /korvish/play/ (default: not served)", FIELD(webRoot),
             false),
        Flag("--no-console", "do not serve the operator console under /korvish/console/", false, FIELD(console)),
        Text("--console-dir", "folder of the console's pages", FIELD(consoleSettings.webDir)),
        Number("--console-session-seconds", 1, 86400, "how long a console login lasts",
               FIELD(consoleSettings.sessions.sessionSeconds)),
        Number("--console-max-failures", 1, 1000, "wrong passwords in a row that lock an operator out",
               FIELD(consoleSettings.sessions.maxFailures)),
        Number("--console-lock-seconds", 1, 86400, "how long a lock-out lasts", FIELD(consoleSettings.sessions.lockSeconds)),
        ConsoleAllow(),
        Number("--console-logins-per-minute", 0, kNoLimit, "console logins one client address may try a minute (0: no limit)",
               FIELD(consoleSettings.loginsPerMinute)),
        Seconds("--push-play-ttl-seconds", 0.05, 86400.0 * 30,
                "how long a play invitation or its answer waits for a device that is not connected",
                FIELD(push.push.playTtlMs)),
        Seconds("--push-friend-ttl-seconds", 0.05, 86400.0 * 30,
                "how long a friend request waits for a device that is not connected", FIELD(push.push.friendTtlMs)),
        Number("--push-rate", 0, kNoLimit, "push messages per second per sender (0: no limit)", FIELD(push.push.sendRate)),
        Number("--push-burst", 0, kNoLimit, "burst of push messages per sender", FIELD(push.push.sendBurst)),
        Number("--push-waiting", 1, 100000, "push messages waiting per receiver at most",
               FIELD(push.push.hub.maxWaitingPerDevice)),
    };
}

#undef FIELD

// Builds the placeholder printed after the option's name, such as "NUMBER 0.1..3600" for
// --turn-seconds or "sat|sun|mon" for --week-start. The default case serves text rows; flags do
// not get here, because AddOptions finishes with them earlier.
std::string TypeName(const Option& row) {
    switch (row.kind) {
    case Kind::Integer: return "INT " + NumberText(row.low) + ".." + NumberText(row.high);
    case Kind::Real: return "NUMBER " + NumberText(row.low) + ".." + NumberText(row.high);
    case Kind::Choice: {
        std::string words;
        for (const auto& w : row.choices) words += (words.empty() ? "" : "|") + w;
        return words;
    }
    default: return "TEXT";
    }
}

}  // namespace

const std::vector<Option>& ServerOptions() {
    // Built on the first call, which the language makes safe between threads, and kept until exit.
    // The callbacks made by AddOptions hold references to these rows, so returning a fresh vector
    // by value would leave them dangling once it was destroyed.
    static const std::vector<Option> rows = MakeOptions();
    return rows;
}

// Registers callbacks and parses nothing; `config` changes later, when the caller runs the parse.
// An option that is not given has no callback run, so its settings keep the values they had.
void AddOptions(CLI::App& app, ServerConfig& config, const std::vector<Option>& rows) {
    // A snapshot, so the defaults shown come from one fixed state, apart from the config the
    // callbacks write to.
    const ServerConfig defaults = config;
    for (const auto& row : rows) {
        if (row.kind == Kind::Flag) {
            // `row` is a reference to the element in `rows`, so the capture stays valid after the
            // loop moves on, for as long as `rows` itself lives.
            app.add_flag_callback(row.name, [&config, &row] { row.set(config, {}); }, row.help);
            continue;
        }
        auto write = [&config, &row](const std::string& text) {
            auto refusal = row.set(config, text);
            // The exception leaves through the caller's parse. For --idle-seconds 5000 the message
            // reads "--idle-seconds: wants a number from 1 to 3600, not 5000".
            if (!refusal.empty()) throw CLI::ValidationError(row.name, refusal + ", not " + text);
        };
        CLI::Option* option = nullptr;
        if (row.repeatable) {
            // CLI11 gathers the values of all uses and makes one call with the list. They are
            // written in order, so when a later one is refused the earlier ones have already been
            // added. `write` is captured by copy because it is local to this turn of the loop.
            option = app.add_option_function<std::vector<std::string>>(
                row.name,
                [write](const std::vector<std::string>& texts) {
                    for (const auto& text : texts) write(text);
                },
                row.help);
        } else {
            // Asks for a string even for numeric rows, so that CLI11 converts nothing and the
            // row's set function alone decides what is accepted and how a refusal is worded.
            option = app.add_option_function<std::string>(row.name, write, row.help);
        }
        // Replaces the type name CLI11 derives from the callback's argument, which would be the
        // same text for numbers and words.
        option->type_name(TypeName(row));
        if (row.show) {
            auto shown = row.show(defaults);
            // Sets the text for the help output alone; the row's set function is not run with it.
            if (!shown.empty()) option->default_str(shown);
        }
    }
}

}  // namespace korvish::options
