#pragma once
// The real korvish-server on a free loopback port, for every test that starts one: started with a
// temporary data folder of its own, or on a folder the test names (to stop and start it again on
// the same data). It talks HTTP/1.1 to the server over plain sockets, so tests can also send
// requests no well-behaved client would, and runs its admin commands.
#include <chrono>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/types.h>
#include <vector>

#include "tests/support/TempDir.h"

namespace korvish::test {

struct HttpReply {
    int status = 0;
    std::string head;  // status line and headers
    std::string body;
    nlohmann::json json;  // the body parsed, or discarded when it is not JSON
    int code() const { return json.is_object() ? json.value("code", -1) : -1; }
    const nlohmann::json& data() const { return json["data"]; }
};

class ServerProcess {
public:
    // Started at once on a temporary data folder removed afterwards; throws when it does not come
    // up. `fileLimit` > 0 starts the server with that many file descriptors at most.
    explicit ServerProcess(std::vector<std::string> extraArgs = {"--rate-limit", "0"}, long fileLimit = 0);
    // Not started yet: on the folder `dataDir` (made when missing, left for its owner to remove),
    // with `extraArgs` as set before each Start.
    struct OnFolder {
        std::string dataDir;
    };
    explicit ServerProcess(OnFolder folder);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts the server (again, after Stop) and waits until it reports its port; false when it
    // does not come up.
    bool Start();
    bool running() const { return pid > 0; }
    // The web API's base address, as the game's settings name it.
    std::string BaseAddress() const;

    // GET /korvish/web/api/<pathAndQuery> with the device header (omitted when empty).
    HttpReply Api(const std::string& pathAndQuery, const std::string& device, const std::string& idempotencyKey = "");
    HttpReply Get(const std::string& target, const std::vector<std::string>& headers);
    // Sends `request` bytes as they are and returns what comes back.
    HttpReply Raw(const std::string& request);
    // Runs `korvish-server --data-dir <this server's folder> admin <args>`; returns its exit code.
    // `output` gets its standard output, and its standard error too when `withErrors`.
    int Admin(const std::vector<std::string>& args, std::string* output = nullptr, bool withErrors = false);
    // The same command's output (standard output and error).
    std::string AdminOutput(const std::vector<std::string>& args);
    bool Alive();
    // Ends the server at once (SIGKILL), as a machine that fails would.
    void Kill();
    // Freezes the server (SIGSTOP): its connections stay open and nothing answers, as a hung
    // machine or a lost network looks to a client. Resume (SIGCONT) lets it go on.
    void Pause();
    void Resume();
    // Asks the server to stop (SIGTERM) as an operator would and waits for it: its exit code, or
    // 128 + the signal that ended it (139 for a crash on SIGSEGV); -1 when it was not running.
    // Start may follow, on the same data.
    int Stop();
    // Sends SIGTERM and returns at once; ExitWithin then waits up to `limit` for the process to end
    // by itself: its exit code as Stop gives it, or nullopt while it still runs.
    void Terminate();
    std::optional<int> ExitWithin(std::chrono::milliseconds limit);
    // A connected loopback socket to the server (-1 on failure); the caller closes it.
    // `source` picks the client's loopback address (127.0.0.2 looks like another client).
    int Connect(const char* source = nullptr) const;
    // The server process's resident memory in KiB, read from /proc.
    long ResidentKb() const;
    // The server process's threads, read from /proc.
    long Threads() const;
    // The server's open connections whose bytes it has all read (nothing waiting in its socket),
    // from /proc/net/tcp: how a test sees that its requests have reached the server's handlers.
    int ConnectionsReadThrough() const;

    std::vector<std::string> extraArgs;
    long fileLimit = 0;
    uint16_t port = 0;
    std::string dataDir;
    std::string sourceAddress;  // when set, Raw/Get/Api connect from this loopback address

private:
    pid_t pid = -1;
    std::unique_ptr<TempDir> ownFolder;  // the temporary data folder of a server started at once
};

// Moves of a match White wins, in the move-list text form (a forged claim against the house
// carries them; a recorded match of two players replays them).
inline constexpr const char* kHouseLosesFairly =
    "0010a-5310a-1501a-4401a-4200a-1200c-2310a-1411c-0101c-0200c-0111a-2500c-0500a";

std::string Binary();
// Reads status line and body of an HTTP/1.1 answer as it came off the wire.
HttpReply ParseReply(const std::string& text);
std::string NewDevice();  // a random 32-hex-digit device credential
// Percent-encodes every byte outside the unreserved set.
std::string Encode(const std::string& text);

}  // namespace korvish::test

namespace korvish::test {

struct ProcessRun {
    int exitCode = -1;    // -1 when it was still running at the deadline (and was then stopped)
    std::string output;   // standard output and error together
};
// Runs korvish-server with `args`; stops it when it has not ended within `seconds`, or as soon as
// its output holds `until` (when given).
ProcessRun RunServerBinary(const std::vector<std::string>& args, int seconds, const std::string& until = "");

}  // namespace korvish::test
