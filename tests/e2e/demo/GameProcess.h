#pragma once
// Starts `korvish --headless --virtual-time --control 127.0.0.1:0` as a child process, learns its
// port from the log line it prints, and talks to it one JSON line at a time. Every test that
// drives the game binary does it through this.
#include <sys/types.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

class GameProcess {
 public:
  // `dataDir` empty: a data folder of its own, removed afterwards. Given: that folder, kept (a
  // later game on it is the same device started again).
  explicit GameProcess(std::vector<std::string> extraArgs = {}, std::string dataDir = {});
  // Asks the game to quit and gives it a while to save and end; then it is killed.
  ~GameProcess();
  GameProcess(const GameProcess&) = delete;
  GameProcess& operator=(const GameProcess&) = delete;
  bool started() const { return fd_ >= 0; }
  // What the game has logged so far (read up to now, without waiting).
  const std::string& log();
  // The game's own data folder (its device identifier, stored settings, save file).
  const std::string& dataDir() const { return dataDir_; }
  nlohmann::json Ask(const nlohmann::json& request);
  nlohmann::json AskRaw(const std::string& line);
  nlohmann::json State() { return Ask({{"op", "state"}}); }
  nlohmann::json Advance(double seconds) { return Ask({{"op", "advance"}, {"seconds", seconds}}); }
  // The text of the object at `path` ("" when there is none).
  std::string Text(const std::string& path);
  // The state once `done` holds for it, stepping the game's virtual clock a quarter second at a
  // time for up to `seconds`; the last state seen otherwise.
  nlohmann::json Until(const std::function<bool(const nlohmann::json&)>& done, double seconds = 10);
  // Waits for the process to end; its exit status, or -1 after `seconds`.
  int Wait(double seconds);
  // Runs the game with exactly `args` (after the binary) to its end, its output discarded: its
  // exit status, or -1 when it was still running after `seconds` (it is then killed).
  static int RunToEnd(const std::vector<std::string>& args, double seconds);

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  int logFd_ = -1;
  std::string log_;
  std::string pending_;
  std::unique_ptr<korvish::test::TempDir> ownDir_;  // when the game has a data folder of its own
  std::string dataDir_;
};
