#pragma once
// The fixture of the tests that run game binaries against a real korvish-server on loopback: a
// temporary folder, the server on a sub-folder of it (started at SetUp unless the test sets its
// options first), and its admin commands.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/demo/GameProcess.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

namespace korvish::test {

struct ServerEndToEnd : ::testing::Test {
  TempDir folder{"korvish-e2e"};
  std::unique_ptr<ServerProcess> server;

  // False: the test sets `server->extraArgs` and calls `server->Start()` itself.
  virtual bool StartServerAtSetUp() const { return true; }
  // The server's options beyond the defaults, for a fixture that needs others.
  virtual std::vector<std::string> ServerArgs() const { return {}; }
  void SetUp() override {
    server = std::make_unique<ServerProcess>(ServerProcess::OnFolder{folder.File("server")});
    server->extraArgs = ServerArgs();
    if (StartServerAtSetUp()) {
      ASSERT_TRUE(server->Start());
    }
  }
  void TearDown() override { server.reset(); }
  // What `korvish-server admin ARGS...` printed.
  std::string Admin(const std::vector<std::string>& args) { return server->AdminOutput(args); }
  // The address games are started with.
  std::string Origin() const { return "http://127.0.0.1:" + std::to_string(server->port); }
  // The amounts of one kind in a player's ledger ("entry_fee", "prize", "daily_reward"), in order.
  std::vector<int> Ledger(int user, const std::string& kind) {
    std::vector<int> out;
    std::istringstream in(Admin({"ledger", std::to_string(user)}));
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> cols;
      std::istringstream l(line);
      for (std::string c; std::getline(l, c, '\t');) cols.push_back(c);
      if (cols.size() >= 4 && cols[2] == kind) out.push_back(std::stoi(cols[3]));
    }
    return out;
  }
  // The coins the server holds for a player; -1 when the admin command names none.
  int ServerCoins(int user) {
    std::string out = Admin({"user", std::to_string(user)});
    auto at = out.find("\nCoins ");
    return at == std::string::npos ? -1 : std::stoi(out.substr(at + 7));
  }
};

}  // namespace korvish::test
