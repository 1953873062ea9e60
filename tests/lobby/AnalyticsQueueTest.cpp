// The analytics queue file: what it keeps across runs and how it treats a damaged line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "lobby/AnalyticsQueue.h"
#include "platform/system/Log.h"

using lobby::AnalyticsEvent;
using lobby::AnalyticsQueue;

namespace {

struct QueueFile : ::testing::Test {
  std::filesystem::path dir;
  std::string path;
  std::vector<std::string> errors;
  void SetUp() override {
    char tmpl[] = "/tmp/korvish-queue-XXXXXX";
    dir = mkdtemp(tmpl);
    path = (dir / AnalyticsQueue::kFileName).string();
    platform::Log::SetStderrEnabled(false);
    platform::Log::SetObserver([this](bool isError, std::string_view m) {
      if (isError) errors.emplace_back(m);
    });
  }
  void TearDown() override {
    platform::Log::SetObserver(nullptr);
    platform::Log::SetStderrEnabled(true);
    std::filesystem::remove_all(dir);
  }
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
  std::ofstream(path) << good1 << "\n{\"id\":\"abc\", tor\n" << R"({"id":"x","name":"N","params":[{"name":"p"}]})"
                      << "\n" << good2 << "\n";
  AnalyticsQueue q(path);
  ASSERT_EQ(q.Pending().size(), 2u);
  EXPECT_EQ(q.Pending()[0].name, "Tutorial_Started");
  EXPECT_EQ(q.Pending()[1].name, "Tutorial_Finished");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("dropped 2 damaged line(s)"), std::string::npos) << errors[0];
}

}  // namespace
