/*
 * Runs korvish-server as a child process for tests, both as a long-lived server and for single
 * admin commands. All of them go through Spawn, which can hand back a pipe with the child's
 * output. Start reads that pipe to learn the port, and Stop ends and reaps the server. Admin
 * commands are separate processes that share only the data folder with it, so they use neither its
 * process number nor its port.
 */
#include "tests/backend/ServerProcess.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace testing_support {

std::string ServerBinary() {
  const char* dir = std::getenv("KORVISH_BIN_DIR");
  return std::string(dir ? dir : KORVISH_TEST_BIN_DIR) + "/korvish-server";
}

// The first argument is used as the program's path without a PATH search, so the list must not be
// empty. The argument pointers borrow the caller's strings, which outlive the call.
pid_t Spawn(const std::vector<std::string>& args, int* stdoutFd) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int pipeFds[2] = {-1, -1};
  if (stdoutFd) {
    if (pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  }
  pid_t pid = -1;
  int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (stdoutFd) {
    // The parent's copy of the write end must be closed, or readers would never see end of file
    // after the child exits.
    close(pipeFds[1]);
    *stdoutFd = pipeFds[0];
  }
  return rc == 0 ? pid : -1;
}

bool ServerProcess::Start() {
  int out = -1;
  // Port 0 lets the system choose a free port, so the real number has to be read from the server's
  // output.
  std::vector<std::string> args = {ServerBinary(), "--listen", "127.0.0.1:0", "--data-dir", dataDir_};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  pid_ = Spawn(args, &out);
  if (pid_ <= 0) return false;
  std::string text;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{out, POLLIN, 0};
    // Waiting in steps of 100 ms lets the ten-second limit be checked even while the server prints
    // nothing.
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    ssize_t n = read(out, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
    auto at = text.find("listening on 127.0.0.1:");
    if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
      port_ = std::atoi(text.c_str() + at + std::strlen("listening on 127.0.0.1:"));
      break;
    }
  }
  close(out);
  if (port_ <= 0) {
    Stop();
    return false;
  }
  return true;
}

void ServerProcess::Stop() {
  // Makes a second call harmless, such as the destructor's after an explicit Stop.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

int ServerProcess::Admin(const std::vector<std::string>& args) {
  std::vector<std::string> all = {ServerBinary(), "--data-dir", dataDir_, "admin"};
  all.insert(all.end(), args.begin(), args.end());
  pid_t pid = Spawn(all, nullptr);
  if (pid <= 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // A command ended by a signal has no exit code and gives -1, as does one that could not be
  // started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ServerProcess::AdminOutput(const std::vector<std::string>& args) {
  std::vector<std::string> all = {ServerBinary(), "--data-dir", dataDir_, "admin"};
  all.insert(all.end(), args.begin(), args.end());
  int fd = -1;
  pid_t pid = Spawn(all, &fd);
  std::string out;
  if (pid <= 0) return out;
  char buf[512];
  // The output is read to its end before waiting; the other way round, a child that filled the
  // pipe would block forever.
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fd);
  int status = 0;
  waitpid(pid, &status, 0);
  return out;
}

}  // namespace testing_support
