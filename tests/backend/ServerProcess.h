#pragma once
// Runs a real korvish-server on a free loopback port with a temporary data folder.
#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

std::string ServerBinary();
// Starts a program; with `outputFd` its standard output and error come through a pipe.
pid_t Spawn(const std::vector<std::string>& args, int* outputFd);

class ServerProcess {
 public:
  explicit ServerProcess(std::string dataDir) : dataDir_(std::move(dataDir)) {}
  ~ServerProcess() { Stop(); }
  // Starts the server and waits until it reports its port; false when it does not come up.
  bool Start();
  void Stop();
  bool running() const { return pid_ > 0; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }  // to pause and resume it (a frozen server)
  std::string BaseAddress() const { return "http://127.0.0.1:" + std::to_string(port_) + "/korvish/web/api/"; }
  const std::string& dataDir() const { return dataDir_; }
  // More command-line options for the server (a catalogue, limits), set before Start.
  std::vector<std::string> extraArgs;
  // `korvish-server --data-dir DIR admin ARGS...`; its exit code.
  int Admin(const std::vector<std::string>& args);
  // The same, answering what it printed (standard output and error).
  std::string AdminOutput(const std::vector<std::string>& args);

 private:
  std::string dataDir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace testing_support
