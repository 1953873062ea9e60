// The analytics queue file: what it keeps across runs and how it treats a damaged line.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "../backend/LoopbackHttp.h"
#include "lobby/AnalyticsQueue.h"
#include "platform/system/Log.h"
#include "tests/support/TempDir.h"

using lobby::AnalyticsEvent;
using lobby::AnalyticsQueue;

namespace {

// `dir` is initialised from `folder`, so `folder` must stay declared before it. Error messages
// logged during a test collect in `errors`, which lets tests check what the queue reported.
struct QueueFile : ::testing::Test {
  korvish::test::TempDir folder{"korvish-queue"};
  std::filesystem::path dir = folder.path();
  std::string path;
  std::vector<std::string> errors;
  void SetUp() override {
    path = (dir / AnalyticsQueue::kFileName).string();
    platform::Log::SetStderrEnabled(false);
    // The observer captures this fixture, so TearDown has to remove it before the fixture is
    // destroyed. The message is copied into a string because the view need not outlive the call.
    platform::Log::SetObserver([this](bool isError, std::string_view m) {
      if (isError) errors.emplace_back(m);
    });
  }
  void TearDown() override {
    platform::Log::SetObserver(nullptr);
    platform::Log::SetStderrEnabled(true);
  }
  // Takes the id from the caller and uses a fixed time, so tests can compare exact values after a
  // reload. The parameters cover both an integer and a text value.
  static AnalyticsEvent Event(const std::string& id, const std::string& name) {
    AnalyticsEvent e;
    e.id = id;
    e.name = name;
    e.time = 1797979002699603;
    e.parameters = {{"user_id", int64_t{-1}}, {"set_alias", std::string("True")}};
    return e;
  }
};

TEST_F(QueueFile, EventsSurviveTheRunWithEveryParameter) {
  {
    AnalyticsQueue q(path);
    q.Add(Event("0123456789abcdef0123456789abcdef", "AliasChange_DidSet"));
    q.Add(Event("fedcba9876543210fedcba9876543210", "Shared_App"));
    q.Tick(0);  // no base address: nothing is sent
    EXPECT_FALSE(q.HasInFlight());
  }
  // A second queue on the same path stands for the next run; the first was destroyed at the end of
  // its block, so everything checked here was read from the file.
  AnalyticsQueue again(path);
  ASSERT_EQ(again.Pending().size(), 2u);
  const AnalyticsEvent& e = again.Pending()[0];
  EXPECT_EQ(e.id, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(e.name, "AliasChange_DidSet");
  EXPECT_EQ(e.time, 1797979002699603);
  ASSERT_EQ(e.parameters.size(), 2u);
  EXPECT_EQ(e.parameters[0].name, "user_id");
  EXPECT_EQ(std::get<int64_t>(e.parameters[0].value), -1);
  EXPECT_EQ(std::get<std::string>(e.parameters[1].value), "True");
  EXPECT_EQ(again.Pending()[1].name, "Shared_App");
  EXPECT_TRUE(errors.empty());
}

TEST_F(QueueFile, ADamagedLineIsDroppedAndReportedTheRestKept) {
  std::string good1 = lobby::ToJson(Event("0123456789abcdef0123456789abcdef", "Tutorial_Started")).dump();
  std::string good2 = lobby::ToJson(Event("fedcba9876543210fedcba9876543210", "Tutorial_Finished")).dump();
  // Two kinds of damage sit between the good lines: one is not JSON at all, the other is valid
  // JSON whose parameter has no value. The temporary stream closes at the end of the statement, so
  // the file is complete before the queue reads it.
  std::ofstream(path) << good1 << "\n{\"id\":\"abc\", tor\n" << R"({"id":"x","name":"N","params":[{"name":"p"}]})"
                      << "\n" << good2 << "\n";
  AnalyticsQueue q(path);
  ASSERT_EQ(q.Pending().size(), 2u);
  EXPECT_EQ(q.Pending()[0].name, "Tutorial_Started");
  EXPECT_EQ(q.Pending()[1].name, "Tutorial_Finished");
  // One report covers the whole file, with the number of dropped lines in it, rather than one
  // report per line.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("dropped 2 damaged line(s)"), std::string::npos) << errors[0];
}

TEST_F(QueueFile, NumbersBeyondInt64AreDamagedLinesNotWrapped) {
  std::string good = lobby::ToJson(Event("0123456789abcdef0123456789abcdef", "Tutorial_Started")).dump();
  // Wrapped into int64, 18446744073709551615 would read as -1 and 9223372036854775808 as the
  // lowest int64, while 1.5 would be cut to 1. Each must cost its line instead.
  std::ofstream(path) << R"({"id":"a","name":"N","time":18446744073709551615})" << "\n"
                      << R"({"id":"b","name":"N","params":[{"name":"user_id","int":9223372036854775808}]})" << "\n"
                      << R"({"id":"c","name":"N","time":1.5})" << "\n"
                      << good << "\n";
  AnalyticsQueue q(path);
  ASSERT_EQ(q.Pending().size(), 1u);
  EXPECT_EQ(q.Pending()[0].name, "Tutorial_Started");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("dropped 3 damaged line(s)"), std::string::npos) << errors[0];
}

// An upload answer of the wrong kind is a refused upload: the events stay and are sent again.
TEST_F(QueueFile, AnAnswerOfTheWrongKindIsARefusalNotACrash) {
  // Several of these come close to 200: 200.5 would truncate to it, and 18446744073709551816 is
  // 2^64 + 200, which would wrap to it. Only an object with an integer `code` of 200 may count as
  // success.
  const char* refusals[] = {R"({"code":"200"})", R"({"code":null})",   R"({"code":200.5})",
                            R"({"code":[200]})", R"({"code":18446744073709551816})", R"([200])",
                            R"({"Code":200})",   "not json"};
  size_t next = 0;
  testing_support::LoopbackHttp server([&](const testing_support::SeenRequest&) {
    testing_support::CannedReply r;
    r.body = next < std::size(refusals) ? refusals[next] : R"({"code":200,"data":null})";
    ++next;
    return r;
  });
  AnalyticsQueue q(path);
  q.Add(Event("0123456789abcdef0123456789abcdef", "Tutorial_Started"));
  q.Configure(server.BaseAddress(), "device-1");
  int64_t now = 0;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (q.uploadedCount() == 0 && std::chrono::steady_clock::now() < giveUp) {
    // Time here is made up: each step moves it on by the longest backoff, so the next attempt is
    // due at once without really waiting.
    now += AnalyticsQueue::kMaxBackoff;
    q.Tick(now);
    // `now` stands still while a request is open; these ticks only pick up its answer. The real
    // clock serves just to give up after 60 s.
    while (q.HasInFlight() && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      q.Tick(now);
    }
  }
  // Eight refusals, each counted once, then the ninth answer succeeds. That one upload empties the
  // queue shows the event was kept through all eight.
  EXPECT_EQ(q.failedUploads(), static_cast<int>(std::size(refusals)));
  EXPECT_EQ(q.uploadedCount(), 1);
  EXPECT_TRUE(q.Pending().empty());
}

}  // namespace
