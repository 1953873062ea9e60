#pragma once
// Starts `korvish --headless --virtual-time --control 127.0.0.1:0` as a child process, learns its
// port from the log line it prints, and talks to it one JSON line at a time.
#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

class GameProcess {
 public:
  explicit GameProcess(std::vector<std::string> extraArgs = {});
  ~GameProcess();
  bool started() const { return fd_ >= 0; }
  // What the game has logged so far (read up to now, without waiting).
  const std::string& log();
  // The game's own data folder (its device identifier, stored settings, save file).
  const std::string& dataDir() const { return dataDir_; }
  nlohmann::json Ask(const nlohmann::json& request);
  nlohmann::json AskRaw(const std::string& line);
  // Waits for the process to end; its exit status, or -1 after `seconds`.
  int Wait(double seconds);

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  int logFd_ = -1;
  std::string log_;
  std::string pending_;
  std::string dataDir_;
};
