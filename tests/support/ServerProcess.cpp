/*
 * Runs the korvish-server binary as a child process for tests and talks to it over loopback HTTP.
 * Start forks, reads the child's output until a line names the port, and keeps the pid and port
 * that later calls rely on. Stop, Kill and an ExitWithin that sees the end reap the child and set
 * pid to -1, the mark for no process. Get and Api build a request and hand it to Raw, whose answer
 * ParseReply takes apart. Admin and RunServerBinary start separate processes of the same binary
 * and leave pid alone.
 */
#include "ServerProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

namespace korvish::test {

namespace fs = std::filesystem;

std::string Binary() {
    // Beside the test binary unless ctest says otherwise.
    const char* dir = std::getenv("KORVISH_BIN_DIR");
    fs::path base = dir ? fs::path(dir) : fs::read_symlink("/proc/self/exe").parent_path();
    return (base / "korvish-server").string();
}

std::string NewDevice() {
    // One generator per thread, so threads can call this without a lock.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 32; ++i) s.push_back(hex[rng() % 16]);
    return s;
}

std::string Encode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that a byte from 0x80 up gives table indexes 0 to 15 and is a valid argument
    // for isalnum. A space becomes %20, and the two UTF-8 bytes C3 A9 become %C3%A9.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

namespace {

// The pointers lead into the strings of args, so args must stay alive and unchanged until execv
// has used them. The null entry ends the list.
std::vector<char*> Argv(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// Reads until end of stream or an error. A pipe reaches its end only when every write end is
// closed, so the parent must close its own copy before calling this.
std::string ReadAll(int fd) {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
}

}  // namespace

ServerProcess::ServerProcess(std::vector<std::string> args, long files)
    : extraArgs(std::move(args)), fileLimit(files), ownFolder(std::make_unique<TempDir>("korvish-server")) {
    dataDir = ownFolder->path();
    if (!Start()) throw std::runtime_error("korvish-server did not start");
}

// Works on the folder it is given, makes no temporary one, and leaves the first Start to the
// caller.
ServerProcess::ServerProcess(OnFolder folder) : dataDir(std::move(folder.dataDir)) {}

ServerProcess::~ServerProcess() { Stop(); }

bool ServerProcess::Start() {
    // Start also serves as a restart on the same data folder: the running server has to exit
    // before a new one takes over.
    Stop();
    fs::create_directories(dataDir);
    int out[2];
    if (::pipe(out) != 0) return false;
    std::vector<std::string> args = {Binary(), "--listen", "127.0.0.1:0", "--data-dir", dataDir};
    // A default goes in only when extraArgs lacks that exact word, so an option must be its own
    // argument: {"--threads", "1"} keeps out the 4.
    if (std::find(extraArgs.begin(), extraArgs.end(), "--threads") == extraArgs.end())
        args.insert(args.end(), {"--threads", "4"});
    // Every test player registers from 127.0.0.1: the hourly cap of new players per address is
    // lifted unless a test sets it.
    if (std::find(extraArgs.begin(), extraArgs.end(), "--registrations-per-address") == extraArgs.end())
        args.insert(args.end(), {"--registrations-per-address", "100000000"});
    // Stop() is the old immediate stop unless a case asks for a drain: a drain of a live match
    // would otherwise hold every such stop for minutes.
    if (std::find(extraArgs.begin(), extraArgs.end(), "--drain-seconds") == extraArgs.end())
        args.insert(args.end(), {"--drain-seconds", "0"});
    // A test's clients (and games on virtual time) answer pings only while the test reads or
    // advances them: match connections are pinged at the common period unless a case asks.
    if (std::find(extraArgs.begin(), extraArgs.end(), "--match-ping-seconds") == extraArgs.end())
        args.insert(args.end(), {"--match-ping-seconds", "0"});
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        // Set in the child, so the limit binds the server and not the test process.
        if (fileLimit > 0) {
            rlimit files{static_cast<rlim_t>(fileLimit), static_cast<rlim_t>(fileLimit)};
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
        // If execv returns, it has failed; _exit then ends the child with 127 without running the
        // exit handlers copied from the test process.
        auto argv = Argv(args);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // The first line says where it listens. A loaded machine (or the sanitizer build) may take a
    // while to get there; one that fails ends and closes the pipe at once.
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        // Waits at most 100 ms at a time, so the deadline is checked even when the server prints
        // nothing.
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char c[256];
            ssize_t n = ::read(out[0], c, sizeof c);
            if (n <= 0) break;
            line.append(c, static_cast<size_t>(n));
        }
    }
    ::close(out[0]);
    const std::string mark = "listening on 127.0.0.1:";
    auto at = line.find(mark);
    // The newline must follow the address, or the port could be cut short: of a port 40123 only
    // "401" might have arrived.
    if (at == std::string::npos || line.find('\n', at) == std::string::npos) {
        std::fprintf(stderr, "korvish-server did not start: %s\n", line.c_str());
        Kill();
        return false;
    }
    port = static_cast<uint16_t>(std::stoi(line.substr(at + mark.size())));
    return true;
}

// Each Start lets the system choose a port again, so an address kept from before a restart may no
// longer hold.
std::string ServerProcess::BaseAddress() const {
    return "http://127.0.0.1:" + std::to_string(port) + "/korvish/web/api/";
}

bool ServerProcess::Alive() {
    int status;
    // With WNOHANG, waitpid answers 0 while the child has not ended; a paused child counts as
    // alive.
    return pid > 0 && ::waitpid(pid, &status, WNOHANG) == 0;
}

// SIGKILL gives the server no chance to finish its work, and it takes effect on a paused server
// too.
void ServerProcess::Kill() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
}

void ServerProcess::Pause() {
    if (pid > 0) ::kill(pid, SIGSTOP);
}

void ServerProcess::Resume() {
    if (pid > 0) ::kill(pid, SIGCONT);
}

void ServerProcess::Terminate() {
    if (pid > 0) ::kill(pid, SIGTERM);
}

// An empty result means still running, with pid kept so that the call can be repeated. A signal n
// is reported as 128 + n: death by SIGKILL, which is 9, gives 137. Without a process the answer is
// -1 at once.
std::optional<int> ServerProcess::ExitWithin(std::chrono::milliseconds limit) {
    if (pid <= 0) return -1;
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
        }
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Waits without a time limit. A server halted by Pause does not act on SIGTERM until it is
// resumed, so call Resume first.
int ServerProcess::Stop() {
    if (pid <= 0) return -1;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// The caller closes the returned socket. A source makes the server see that address as its peer;
// the source port stays 0, so the kernel picks one.
int ServerProcess::Connect(const char* source) const {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (source) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &from.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

long ServerProcess::ResidentKb() const {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // Parsing skips the blanks after the label and stops at the unit. With no such process the
    // file does not open and the result is -1.
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

long ServerProcess::Threads() const {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Threads:", 0) == 0) return std::stol(line.substr(8));
    return -1;
}

int ServerProcess::ConnectionsReadThrough() const {
    // Lines: "sl local_address rem_address st tx_queue:rx_queue ...", addresses as hex IP:PORT.
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);  // the heading
    char local[64];
    int count = 0;
    while (std::getline(in, line)) {
        unsigned state = 0, tx = 0, rx = 0;
        char remote[64];
        // The %*d is read but not counted, hence 5 for a full line.
        if (std::sscanf(line.c_str(), " %*d: %63s %63s %x %x:%x", local, remote, &state, &tx, &rx) != 5) continue;
        std::string l = local;
        auto colon = l.find(':');
        if (colon == std::string::npos) continue;
        // The port is in hexadecimal: an address ending in :1F90 means 8080.
        unsigned localPort = static_cast<unsigned>(std::stoul(l.substr(colon + 1), nullptr, 16));
        // 01 ESTABLISHED, 08 CLOSE_WAIT (the client has sent all and shut its side, as Raw does);
        // the server's side of a connection has the listening port as its own.
        if ((state == 0x01 || state == 0x08) && localPort == port && rx == 0) ++count;
    }
    return count;
}

HttpReply ParseReply(const std::string& text) {
    HttpReply reply;
    if (text.rfind("HTTP/1.1 ", 0) == 0) reply.status = std::stoi(text.substr(9, 3));
    auto split = text.find("\r\n\r\n");
    if (split != std::string::npos) reply.body = text.substr(split + 4);
    reply.head = text.substr(0, split);
    // With exceptions off, a body that is not JSON gives a discarded value instead of throwing.
    reply.json = nlohmann::json::parse(reply.body, nullptr, false);
    return reply;
}

HttpReply ServerProcess::Raw(const std::string& request) {
    int fd = Connect(sourceAddress.empty() ? nullptr : sourceAddress.c_str());
    if (fd < 0) return {};
    size_t sent = 0;
    while (sent < request.size()) {
        ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the server may close early on an oversized request
        sent += static_cast<size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    // Reads until the server closes the connection, which is why Get asks for Connection: close.
    std::string text = ReadAll(fd);
    ::close(fd);
    return ParseReply(text);
}

// Headers come without line ends, and target goes out as given, so callers must escape its values
// first, as Encode does.
HttpReply ServerProcess::Get(const std::string& target, const std::vector<std::string>& headers) {
    std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const auto& h : headers) req += h + "\r\n";
    req += "\r\n";
    return Raw(req);
}

HttpReply ServerProcess::Api(const std::string& pathAndQuery, const std::string& device,
                             const std::string& idempotencyKey) {
    std::vector<std::string> headers;
    if (!device.empty()) headers.push_back("X-Korvish-Device: " + device);
    if (!idempotencyKey.empty()) headers.push_back("Idempotency-Key: " + idempotencyKey);
    return Get("/korvish/web/api/" + pathAndQuery, headers);
}

std::string ServerProcess::AdminOutput(const std::vector<std::string>& args) {
    std::string out;
    Admin(args, &out, true);
    return out;
}

int ServerProcess::Admin(const std::vector<std::string>& adminArgs, std::string* output, bool withErrors) {
    int out[2];
    if (::pipe(out) != 0) return -1;
    std::vector<std::string> args = {Binary(), "--data-dir", dataDir, "admin"};
    args.insert(args.end(), adminArgs.begin(), adminArgs.end());
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], 1);
        if (withErrors) ::dup2(out[1], 2);
        ::close(out[0]);
        ::close(out[1]);
        auto argv = Argv(args);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // Reading to the end comes before waitpid: a child with more output than the pipe holds would
    // otherwise block on writing while the parent waits for it.
    std::string text = ReadAll(out[0]);
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace korvish::test

namespace korvish::test {

ProcessRun RunServerBinary(const std::vector<std::string>& extra, int seconds, const std::string& until) {
    ProcessRun run;
    int out[2];
    if (::pipe(out) != 0) return run;
    std::vector<std::string> args = {Binary()};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(out[0]);
        ::close(out[1]);
        auto argv = Argv(args);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool open = true;
    while (open && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char c[512];
            ssize_t n = ::read(out[0], c, sizeof c);
            if (n <= 0) open = false;
            else run.output.append(c, static_cast<size_t>(n));
            // Searches everything read so far, so a marker split over two reads is still found.
            if (!until.empty() && run.output.find(until) != std::string::npos) break;
        }
    }
    int status = 0;
    // The pipe is still open when the marker was seen or the time ran out: the process then gets
    // SIGTERM and exitCode keeps its initial value. It is set only when the output ended first and
    // the process exited normally.
    if (open) {
        ::kill(child, SIGTERM);
        ::waitpid(child, &status, 0);
    } else {
        ::waitpid(child, &status, 0);
        if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    }
    ::close(out[0]);
    return run;
}

}  // namespace korvish::test
