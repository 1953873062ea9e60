/*
 * Checks the process-wide services: the log, the system calls for links, clipboard and version,
 * and the random numbers. Real effects are replaced by hooks where possible: an observer for log
 * lines, an opener for addresses and a scripted source for random draws. These hooks capture local
 * variables of the test, so each is cleared with nullptr before the test returns. Stderr output is
 * switched off around expected errors and then on again.
 */
#include <gtest/gtest.h>
#include <SDL.h>

#include <cstdlib>
#include <sstream>
#include <thread>

#include "tests/support/TempDir.h"
#include "platform/storage/DataFolder.h"
#include "platform/system/Log.h"
#include "platform/system/Random.h"
#include "platform/system/System.h"

namespace platform {
namespace {

using korvish::test::ReadAll;
using korvish::test::TempDir;

TEST(Log, OrdinaryAndErrorLinesReachTheFileWhole) {
  TempDir dir;
  Log::SetStderrEnabled(false);
  ASSERT_TRUE(Log::AttachFile(dir.File("korvish.log")));
  Log::Line("Got user data successfully!");
  // The line break must come out as a space, or this one message would count as two lines below.
  Log::Error("Failed to get version\nfake line");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) Log::Line("thread " + std::to_string(t) + " line " + std::to_string(i) + " end");
    });
  }
  // All writers must finish before the file is detached, or some of their lines would miss it.
  for (auto& th : threads) th.join();
  Log::DetachFile();
  Log::Line("after detaching");
  Log::SetStderrEnabled(true);

  std::istringstream in(ReadAll(dir.File("korvish.log")));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Two single lines plus 4 threads times 200 lines make 802; the line written after detaching is
  // not among them.
  ASSERT_EQ(lines.size(), 802u);
  EXPECT_NE(lines[0].find(" Got user data successfully!"), std::string::npos);
  EXPECT_EQ(lines[0].find("ERROR"), std::string::npos);
  EXPECT_NE(lines[1].find(" ERROR Failed to get version fake line"), std::string::npos);
  for (size_t i = 2; i < lines.size(); ++i) {
    // Every message must start at the same column and end in " end", so lines mixed by two threads
    // would fail one check or the other.
    EXPECT_EQ(lines[i].find("thread "), 24u) << lines[i];  // after the time stamp, uncut
    EXPECT_EQ(lines[i].substr(lines[i].size() - 4), " end") << lines[i];
  }
}

TEST(Log, ObserverSeesEachLineAndItsKind) {
  std::vector<std::pair<bool, std::string>> seen;
  Log::SetStderrEnabled(false);
  Log::SetObserver([&](bool isError, std::string_view message) { seen.emplace_back(isError, message); });
  Log::Line("No internet connection!");
  Log::Error("Failed to get user data!");
  Log::SetObserver(nullptr);
  Log::Line("not observed");
  Log::SetStderrEnabled(true);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(false, std::string("No internet connection!")));
  EXPECT_EQ(seen[1], std::make_pair(true, std::string("Failed to get user data!")));
}

TEST(Log, DataFolderLogKeepsOnePreviousGeneration) {
  TempDir dir;
  DataFolder::Set(dir.path());
  // The old log is ten bytes over 1 MiB, which is enough to have it moved to korvish.log.1 when
  // the new one is attached.
  korvish::test::WriteRaw(dir.File("korvish.log"), std::string((1u << 20) + 10, 'x'));
  Log::SetStderrEnabled(false);
  ASSERT_TRUE(System::AttachLogToDataFolder());
  Log::Line("fresh");
  Log::DetachFile();
  Log::SetStderrEnabled(true);
  DataFolder::Set("");
  EXPECT_EQ(ReadAll(dir.File("korvish.log.1")).size(), (1u << 20) + 10);
  std::string now = ReadAll(dir.File("korvish.log"));
  EXPECT_NE(now.find("fresh"), std::string::npos);
  // A size under 100 bytes shows that the new log began empty instead of continuing the old one.
  EXPECT_LT(now.size(), 100u);
}

TEST(System, OpensOnlyWebMailAndStoreAddresses) {
  std::vector<std::string> opened;
  System::SetURLOpener([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  // The scheme is matched without regard to case, web addresses need both slashes, and a space, a
  // line break or an empty mail address is refused.
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://127.0.0.1:8080/store/korvish", true},
      {"http://example.invalid/page?x=1", true},
      {"HTTPS://EXAMPLE.INVALID", true},
      {"mailto:support@korvish.invalid?subject=Hi", true},
      {"market://details?id=korvish", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"/usr/bin/xterm", false},
      {"https:/missing-slash", false},
      {"https://ok.invalid/a b", false},
      {"https://ok.invalid/\n--flag", false},
      {"", false},
      {"mailto:", false},
  };
  Log::SetStderrEnabled(false);
  for (const auto& c : cases) {
    opened.clear();
    EXPECT_EQ(System::OpenURL(c.url), c.ok) << c.url;
    EXPECT_EQ(opened.size(), c.ok ? 1u : 0u) << c.url;
  }
  Log::SetStderrEnabled(true);
  System::SetURLOpener(nullptr);
}

TEST(System, ClipboardNeedsVideoAndKeepsText) {
  // Another test may have left video running, so the refusal is checked only when it is off.
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
    Log::SetStderrEnabled(false);
    EXPECT_FALSE(System::SetClipboard("no video yet"));
    Log::SetStderrEnabled(true);
  }
  // SDL reads the driver name when video starts, so it must be set first; the dummy driver needs
  // no display.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  const std::string code = "کد معرف من: 123456";
  EXPECT_TRUE(System::SetClipboard(code));
  EXPECT_EQ(System::GetClipboard(), code);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(System, VersionTextIsADecimalNumber) {
  const std::string v = System::AppVersion();
  ASSERT_FALSE(v.empty());
  size_t used = 0;
  // stod stops at the first character that does not fit, so "1.2.3" would use 3 of its 5
  // characters and fail the next check.
  double number = std::stod(v, &used);
  EXPECT_EQ(used, v.size()) << v;
  EXPECT_GT(number, 0);
}

TEST(Random, SeededDrawsRepeatAndStayInRange) {
  Random::Seed(42);
  std::vector<int> a;
  // For integers the upper end is excluded: Range(0, 6) gives 0 to 5. The float form below may
  // return its upper end.
  for (int i = 0; i < 50; ++i) a.push_back(Random::Range(0, 6));
  Random::Seed(42);
  std::vector<int> b;
  for (int i = 0; i < 50; ++i) b.push_back(Random::Range(0, 6));
  EXPECT_EQ(a, b);
  std::vector<int> counts(6);
  for (int i = 0; i < 6000; ++i) {
    int v = Random::Range(0, 6);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 6);
    ++counts[v];
  }
  for (int c : counts) EXPECT_GT(c, 800);  // about 1000 each
  for (int i = 0; i < 1000; ++i) {
    float f = Random::Range(-2.5f, 2.5f);
    ASSERT_GE(f, -2.5f);
    ASSERT_LE(f, 2.5f);
  }
  // An empty or reversed range returns its first argument.
  EXPECT_EQ(Random::Range(5, 5), 5);
  EXPECT_EQ(Random::Range(3.0f, 1.0f), 3.0f);
  EXPECT_EQ(Random::Range(-3, 0) < 0, true);
}

TEST(Random, InjectedSourceDecidesEveryDraw) {
  // One entry is used up per draw, in order. The integer results fit low end plus remainder: 10 +
  // 5 % 10 = 15, and an odd number % 2 gives 1.
  std::vector<uint64_t> script = {0, 5, UINT64_MAX >> 1, 0, UINT64_MAX};
  size_t next = 0;
  Random::SetSource([&] { return script[next++ % script.size()]; });
  EXPECT_EQ(Random::Range(10, 20), 10);  // 0
  EXPECT_EQ(Random::Range(10, 20), 15);  // 5
  EXPECT_EQ(Random::Range(0, 2), 1);     // 2^63 - 1 is odd
  EXPECT_EQ(Random::Range(1.0f, 3.0f), 1.0f);  // 0: the low end
  EXPECT_EQ(Random::Range(1.0f, 3.0f), 3.0f);  // all ones: the high end
  // The source refers to locals of this test, so it is removed before seeding brings back
  // repeatable draws.
  Random::SetSource(nullptr);
  Random::Seed(7);
  uint64_t x = Random::Next();
  Random::Seed(7);
  EXPECT_EQ(Random::Next(), x);
}

}  // namespace
}  // namespace platform
