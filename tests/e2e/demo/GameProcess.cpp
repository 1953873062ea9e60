/*
 * Runs the game as a child process and carries requests to it over a TCP connection. The
 * constructor forks it with stderr going into a pipe, reads the pipe until the port appears, then
 * connects; a failed step leaves fd_ at -1. Requests leave as single lines, and reply bytes gather
 * in pending_ until a newline completes one. Log text gathers separately in log_. Once the child
 * has been reaped pid_ goes back to -1, which the destructor relies on.
 */
#include "GameProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>

namespace {
// The exit status of `pid` (128 + signal when a signal ended it), or -1 when it still runs after
// `seconds`.
int WaitFor(pid_t pid, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The body runs before the deadline is checked, so zero seconds still polls once, without
  // sleeping. A child ended by SIGKILL (9) gives 137.
  do {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (seconds > 0) usleep(10000);
  } while (std::chrono::steady_clock::now() < deadline);
  return -1;
}

std::string BinDir() {
  // An empty variable counts as unset and falls back to the path compiled in.
  if (const char* d = std::getenv("KORVISH_BIN_DIR"); d && *d) return d;
  return KORVISH_TEST_BIN_DIR;
}
}  // namespace

GameProcess::GameProcess(std::vector<std::string> extraArgs, std::string dataDir) : dataDir_(std::move(dataDir)) {
  if (dataDir_.empty()) {
    // Each game of a test is its own device: a data folder (and so a device identifier) of its own.
    ownDir_ = std::make_unique<korvish::test::TempDir>("korvish-game");
    dataDir_ = ownDir_->path();
  }
  std::filesystem::create_directories(dataDir_);
  // Port 0 lets the system pick a free port, so several games can run side by side.
  std::vector<std::string> args = {BinDir() + "/korvish", "--headless",  "--virtual-time", "--control",
                                   "127.0.0.1:0",         "--data-dir", dataDir_};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(pipeFds[1], 2);
    close(pipeFds[0]);
    close(pipeFds[1]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only if execv fails. _exit skips the exit handlers and buffered output copied from
    // the parent.
    _exit(127);
  }
  // While the parent held this write end, a game that died early would never show as end of file
  // below, and the loop would run its full 30 s.
  close(pipeFds[1]);
  logFd_ = pipeFds[0];
  // The port is in the log line "automation channel on 127.0.0.1:PORT".
  std::regex portLine(R"(automation channel on 127\.0\.0\.1:(\d+))");
  std::smatch m;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int port = 0;
  while (std::chrono::steady_clock::now() < deadline && !port) {
    pollfd p{logFd_, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[1024];
    ssize_t n = read(logFd_, buf, sizeof buf);
    if (n <= 0) break;
    log_.append(buf, size_t(n));
    if (std::regex_search(log_, m, portLine)) port = std::stoi(m[1]);
  }
  if (!port) return;
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(uint16_t(port));
  inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

const std::string& GameProcess::log() {
  char buf[4096];
  for (;;) {
    pollfd p{logFd_, POLLIN, 0};
    // A zero timeout takes only what is already waiting.
    if (logFd_ < 0 || poll(&p, 1, 0) <= 0) break;
    ssize_t n = read(logFd_, buf, sizeof buf);
    if (n <= 0) break;
    log_.append(buf, size_t(n));
  }
  return log_;
}

GameProcess::~GameProcess() {
  if (fd_ >= 0) {
    // Not waiting for the answer: a game that hangs is killed below all the same.
    static const char quit[] = "{\"op\":\"quit\"}\n";
    // MSG_NOSIGNAL turns a vanished game into a failed send instead of a SIGPIPE that ends the
    // test. The -1 drops the string's closing zero byte.
    if (pid_ > 0) send(fd_, quit, sizeof quit - 1, MSG_NOSIGNAL);
    close(fd_);
  }
  // The child is gone before the members are destroyed, so ownDir_ outlives the game using it.
  if (pid_ > 0 && Wait(10) == -1) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (logFd_ >= 0) close(logFd_);
}

std::string GameProcess::Text(const std::string& path) {
  nlohmann::json r = Ask({{"op", "find"}, {"path", path}});
  return r.is_object() ? r.value("text", "") : "";
}

nlohmann::json GameProcess::Until(const std::function<bool(const nlohmann::json&)>& done, double seconds) {
  nlohmann::json s;
  // With 10 s this makes 40 checks, at 0 to 9.75. The state after the last step is returned
  // without asking `done`, so callers check it themselves.
  for (double t = 0; t < seconds; t += 0.25) {
    s = State();
    if (done(s)) return s;
    Advance(0.25);
  }
  s = State();
  return s;
}

nlohmann::json GameProcess::AskRaw(const std::string& line) {
  std::string out = line + "\n";
  if (send(fd_, out.data(), out.size(), MSG_NOSIGNAL) != ssize_t(out.size())) return nullptr;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (pending_.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[4096];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return nullptr;
    pending_.append(buf, size_t(n));
  }
  size_t nl = pending_.find('\n');
  if (nl == std::string::npos) return nullptr;
  std::string reply = pending_.substr(0, nl);
  // Bytes after the newline stay for the next call.
  pending_.erase(0, nl + 1);
  // Malformed JSON gives a discarded value, not an exception.
  return nlohmann::json::parse(reply, nullptr, false);
}

nlohmann::json GameProcess::Ask(const nlohmann::json& request) { return AskRaw(request.dump()); }

int GameProcess::RunToEnd(const std::vector<std::string>& args, double seconds) {
  std::vector<std::string> all = {BinDir() + "/korvish"};
  all.insert(all.end(), args.begin(), args.end());
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = WaitFor(pid, seconds);
  // The status stays -1 after the kill, so callers can tell a timeout from an exit.
  if (status == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return status;
}

int GameProcess::Wait(double seconds) {
  if (pid_ <= 0) return -1;
  int status = WaitFor(pid_, seconds);
  // A reaped process number may be reused, so it is forgotten here; a later Wait returns -1.
  if (status != -1) pid_ = -1;
  return status;
}
