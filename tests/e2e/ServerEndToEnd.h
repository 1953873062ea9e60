#pragma once
// The fixture of the tests that run game binaries against a real korvish-server on loopback: a
// temporary folder, the server on a sub-folder of it (started at SetUp unless the test sets its
// options first), and its admin commands.
#include <gtest/gtest.h>

#include <memory>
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
    if (StartServerAtSetUp()) ASSERT_TRUE(server->Start());
  }
  void TearDown() override { server.reset(); }
  // What `korvish-server admin ARGS...` printed.
  std::string Admin(const std::vector<std::string>& args) { return server->AdminOutput(args); }
  // The address games are started with.
  std::string Origin() const { return "http://127.0.0.1:" + std::to_string(server->port); }
};

}  // namespace korvish::test
