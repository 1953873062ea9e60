// The korvish binary from its first scene to the main menu, driven through the automation
// channel on the virtual clock, against a real korvish-server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/backend/ServerProcess.h"

namespace {

using nlohmann::json;
using testing_support::ServerProcess;

std::string GameBinary() {
  const char* dir = std::getenv("KORVISH_BIN_DIR");
  return std::string(dir ? dir : KORVISH_TEST_BIN_DIR) + "/korvish";
}

// One headless game process and its automation channel.
class Game {
 public:
  Game(const std::string& server, const std::string& dataDir) {
    pid_ = testing_support::Spawn({GameBinary(), "--headless", "--virtual-time", "--control", "127.0.0.1:0", "--server",
                                   server, "--data-dir", dataDir},
                                  &out_);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (port_ == 0 && std::chrono::steady_clock::now() < end) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[1024];
      ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) break;
      output_.append(buf, static_cast<size_t>(n));
      auto at = output_.find("automation channel on 127.0.0.1:");
      if (at != std::string::npos && output_.find('\n', at) != std::string::npos)
        port_ = std::atoi(output_.c_str() + at + std::strlen("automation channel on 127.0.0.1:"));
    }
    if (port_ == 0) return;
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port_));
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) fd_ = -1;
  }
  ~Game() {
    if (fd_ >= 0) {
      Request({{"op", "quit"}});
      close(fd_);
    }
    if (pid_ > 0) {
      // A game that does not quit within two seconds is ended.
      for (int i = 0; i < 40; ++i) {
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
          pid_ = -1;
          break;
        }
        usleep(50'000);
      }
      if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
    if (out_ >= 0) close(out_);
  }
  bool ready() const { return fd_ >= 0; }

  json Request(const json& request) {
    std::string line = request.dump() + "\n";
    if (send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return json();
    std::string reply;
    char c;
    while (recv(fd_, &c, 1, 0) == 1 && c != '\n') reply += c;
    return json::parse(reply, nullptr, false);
  }
  json Advance(double seconds) { return Request({{"op", "advance"}, {"seconds", seconds}}); }
  json State() { return Request({{"op", "state"}}); }
  std::string Text(const std::string& path) { return Request({{"op", "find"}, {"path", path}}).value("text", ""); }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int fd_ = -1;
  int port_ = 0;
  std::string output_;
};

bool HasScene(const json& state, const std::string& name) {
  if (!state.contains("scenes")) return false;
  for (const auto& s : state["scenes"])
    if (s == name) return true;
  return false;
}

struct StartupFlow : ::testing::Test {
  std::filesystem::path root;
  void SetUp() override {
    char tmpl[] = "/tmp/korvish-flow-XXXXXX";
    root = mkdtemp(tmpl);
    std::filesystem::create_directories(root / "server");
    std::filesystem::create_directories(root / "client");
  }
  void TearDown() override { std::filesystem::remove_all(root); }
};

TEST_F(StartupFlow, FromTheFirstSceneToTheMainMenuWithThePlayerFromTheBackEnd) {
  ServerProcess server((root / "server").string());
  ASSERT_TRUE(server.Start());
  std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
  int32_t userId = 0;
  {
    Game game(origin, (root / "client").string());
    ASSERT_TRUE(game.ready());
    json s = game.Advance(0.4);
    s = game.State();
    EXPECT_TRUE(HasScene(s, "SplashScene"));
    EXPECT_FALSE(s.value("isUserInitialized", true));  // the store waits half a second first
    // The record arrives once the back end has answered: on a loaded machine that can take a few
    // more frames than the wait itself, so look frame by frame (bounded) rather than at one time.
    for (int i = 0; i < 100 && !s.value("isUserInitialized", false); i++) {
      game.Advance(0.05);
      s = game.State();
    }
    ASSERT_TRUE(s.value("isUserInitialized", false));
    userId = s.value("userID", 0);
    EXPECT_GT(userId, 0);
    EXPECT_EQ(s.value("currencyCount", 0), 200);
    EXPECT_EQ(s.value("avatarID", 0), 1);
    EXPECT_TRUE(HasScene(s, "SplashScene"));
    // One second after the record: the background in place of the first scene, the menu added,
    // input blocked until the menu has faded in.
    game.Advance(1.2);
    s = game.State();
    EXPECT_TRUE(HasScene(s, "BackgroundScene"));
    EXPECT_FALSE(HasScene(s, "SplashScene"));
    game.Advance(0.5);
    s = game.State();
    EXPECT_TRUE(HasScene(s, "StartScene"));
    EXPECT_FALSE(s.value("isInputBlocked", true));
    EXPECT_EQ(s.value("transitionsDone", 0), 1);
    EXPECT_FLOAT_EQ(s.value("startContentAlpha", 0.f), 1.f);
    EXPECT_EQ(game.Text("CoinText"), "200");
    // The stored guest alias stays as the back end has it; the label shows it in the language.
    EXPECT_EQ(s.value("alias", ""), "مهمان");
    EXPECT_EQ(game.Text("AliasText"), "Guest");
  }
  // A later start with the back end gone: the saved player, and the busy flag held until the
  // menu is asked for.
  server.Stop();
  {
    Game game(origin, (root / "client").string());
    ASSERT_TRUE(game.ready());
    game.Advance(0.7);
    json s = game.State();
    ASSERT_TRUE(s.value("isUserInitialized", false));
    EXPECT_EQ(s.value("userID", 0), userId);
    EXPECT_TRUE(s.value("isBusy", false));
    game.Advance(1.6);
    s = game.State();
    EXPECT_FALSE(s.value("isBusy", true));
    EXPECT_TRUE(HasScene(s, "StartScene"));
    EXPECT_EQ(game.Text("CoinText"), "200");
  }
}

}  // namespace
