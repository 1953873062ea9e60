// Analytics against a real korvish-server: events raised while the back end is unreachable wait
// in the data folder, survive the end of the run, and reach the server once it answers; a batch
// sent again is stored once.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "backend/HttpClient.h"
#include "backend/PercentEncoding.h"
#include "lobby/AnalyticsQueue.h"
#include "platform/storage/DeviceId.h"
#include "tests/support/ServerProcess.h"
#include "tests/lobby/MenuFixture.h"

using lobby::AnalyticsEvent;
using lobby::AnalyticsQueue;
using menu_test::MenuFixture;
using korvish::test::ServerProcess;

namespace {

// Wall-clock time, because events carry it as their `time` and the queue is ticked on the same
// scale. The deadlines below use steady_clock instead.
int64_t NowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Generates a new id on each call, so two events with the same name still count as two; a copy
// keeps its id and counts as the same event. `user_id` goes in first, so an event made with two
// extra parameters has three.
AnalyticsEvent Event(const char* name, std::vector<lobby::AnalyticsParameter> params = {}) {
  AnalyticsEvent e;
  e.id = platform::DeviceId::Generate();
  e.name = name;
  e.time = NowMicros();
  e.parameters.push_back({"user_id", int64_t{-1}});
  for (auto& p : params) e.parameters.push_back(std::move(p));
  return e;
}

// Drives the queue on the real clock until `done` holds, for up to 30 s (a time only a fault reaches).
template <class P>
bool TickUntil(AnalyticsQueue& q, P done) {
  // The limit runs on the steady clock, so a change of the system time can neither stretch nor cut
  // it, while the queue itself is ticked with wall time.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done() && std::chrono::steady_clock::now() < until) {
    q.Tick(NowMicros());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Asked once more after the loop, so a condition met by the very last tick still counts when the
  // deadline has passed.
  return done();
}

// The server is not started in a set-up step: each test calls StartServer itself, which lets one
// run a queue with no server first. Register needs a started server, since it asks for its
// address.
struct AnalyticsUpload : MenuFixture {
  std::unique_ptr<ServerProcess> server;
  void StartServer() {
    server = std::make_unique<ServerProcess>(ServerProcess::OnFolder{(folder / "server").string()});
    ASSERT_TRUE(server->Start());
  }
  // The engine goes first because it may still be talking to the server, then the server process,
  // whose data lies under `folder`, and the base fixture last.
  void TearDown() override {
    engine.reset();
    server.reset();
    MenuFixture::TearDown();
  }
  // What `korvish-server admin analytics` prints.
  std::string Counts() {
    // The tests compare this text exactly: one line per event name with its count, in name order,
    // then the total.
    std::string out;
    EXPECT_EQ(server->Admin({"analytics"}, &out, true), 0) << out;
    return out;
  }
  std::string QueuePath() { return (folder / AnalyticsQueue::kFileName).string(); }
  // The server takes events only from a device with a player: `init` it, as the game does on start.
  void Register(const std::string& device) {
    backend::HttpClient http;
    backend::HttpRequestOptions o;
    o.headers.push_back("X-Korvish-Device: " + device);
    auto t = http.Get(server->BaseAddress() + "init?UDID=" + device, o);
    // The request makes progress only while it is polled, so this loop drives it by hand, waiting
    // briefly between polls.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!t->finished && std::chrono::steady_clock::now() < until) {
      http.Poll();
      http.WaitForActivity(5);
    }
    // Parsing without exceptions turns an empty or broken body into a value that is not an object,
    // so the assertion fails and prints the body instead of throwing.
    auto j = nlohmann::json::parse(t->body, nullptr, false);
    ASSERT_TRUE(j.is_object() && j.value("code", 0) == 200) << t->body;
  }
};

TEST_F(AnalyticsUpload, EventsRaisedOfflineReachTheServerOnALaterRun) {
  std::string device = platform::DeviceId::Generate();
  {
    AnalyticsQueue offline(QueuePath());
    offline.Configure("http://127.0.0.1:9/korvish/web/api/", device);  // nothing listens there
    offline.Add(Event("Tutorial_Started"));
    offline.Add(Event("Match_Started", {{"city_id", std::string("2")}, {"match_opponent", std::string("Bot")}}));
    offline.Add(Event("Shared_App"));
    // Waiting for a failed upload proves that sending was really tried; without it the three
    // events could be pending merely because nothing had been sent yet.
    ASSERT_TRUE(TickUntil(offline, [&] { return offline.failedUploads() >= 1; }));
    EXPECT_EQ(offline.Pending().size(), 3u);
    EXPECT_EQ(offline.uploadedCount(), 0);
  }  // the run ends while still offline

  StartServer();
  Register(device);
  AnalyticsQueue later(QueuePath());
  // Checked before Configure, so these three can only have come from the file the first queue left
  // behind.
  ASSERT_EQ(later.Pending().size(), 3u);
  EXPECT_EQ(later.Pending()[1].name, "Match_Started");
  ASSERT_EQ(later.Pending()[1].parameters.size(), 3u);
  later.Configure(server->BaseAddress(), device);
  // Both conditions are needed: the test wants nothing waiting and no request still open before it
  // reads the counts.
  ASSERT_TRUE(TickUntil(later, [&] { return later.Pending().empty() && !later.HasInFlight(); }));
  EXPECT_EQ(later.uploadedCount(), 3);
  EXPECT_EQ(Counts(), "Match_Started 1\nShared_App 1\nTutorial_Started 1\ntotal 3\n");
  // Nothing is left in the file for the next run.
  EXPECT_TRUE(AnalyticsQueue(QueuePath()).Pending().empty());
}

TEST_F(AnalyticsUpload, ABatchSentAgainIsStoredOnce) {
  StartServer();
  std::string device = platform::DeviceId::Generate();
  Register(device);
  std::vector<AnalyticsEvent> batch;
  // Built once, outside the rounds, so both send the same 45 ids. Even i from 0 to 44 gives 23
  // Shared_App, odd i gives 22 Used_Voucher.
  for (int i = 0; i < 45; ++i) batch.push_back(Event(i % 2 ? "Used_Voucher" : "Shared_App"));
  for (int round = 0; round < 2; ++round) {
    // Each round starts from an empty queue, so its 45 events come from `batch` alone. In the
    // first round there is no file yet, and remove just returns false.
    std::filesystem::remove(QueuePath());
    AnalyticsQueue q(QueuePath());
    q.Configure(server->BaseAddress(), device);
    for (const auto& e : batch) q.Add(e);
    ASSERT_TRUE(TickUntil(q, [&] { return q.Pending().empty() && !q.HasInFlight(); }));
    // The repeat counts as uploaded too: the server accepts known ids rather than refusing them,
    // and only the stored total below shows that they were not added again.
    EXPECT_EQ(q.uploadedCount(), 45);
  }
  EXPECT_EQ(Counts(), "Shared_App 23\nUsed_Voucher 22\ntotal 45\n");
}

TEST_F(AnalyticsUpload, TheMenusEventsGoOutThroughTheRunningGame) {
  StartServer();
  StartEngine(-1, "مهمان", 0, server->BaseAddress());
  // Has to come before OpenMenu, which raises the event: the device needs its player by the time
  // the upload arrives.
  Register(platform::DeviceId::Get());
  OpenMenu();  // a first start: the tutorial opens and says so
  auto* q = lobby::AnalyticsManager::instance->queue();
  // Frames drive the upload here, not direct ticks. The loop stops as soon as the event is out,
  // and 600 frames is only the upper bound.
  for (int i = 0; i < 600 && !(q->uploadedCount() >= 1 && q->Pending().empty()); ++i) engine->Frame();
  EXPECT_EQ(q->uploadedCount(), 1);
  EXPECT_EQ(Counts(), "Tutorial_Started 1\ntotal 1\n");
}

TEST_F(AnalyticsUpload, MalformedBatchesAreRefusedAndStoreNothing) {
  StartServer();
  std::string device = platform::DeviceId::Generate();
  Register(device);
  backend::HttpClient http;
  // Returns the `code` field of the JSON answer, not the HTTP status. An answer that is no object
  // gives -1, which matches none of the expected codes.
  auto get = [&](const std::string& query, bool withDevice) {
    backend::HttpRequestOptions o;
    // Without a device header, or with a device that has no player: 401 alike.
    o.headers.push_back("X-Korvish-Device: " + (withDevice ? device : platform::DeviceId::Generate()));
    auto t = http.Get(server->BaseAddress() + "analytics?" + query, o);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!t->finished && std::chrono::steady_clock::now() < until) {
      http.Poll();
      http.WaitForActivity(5);
    }
    auto j = nlohmann::json::parse(t->body, nullptr, false);
    return j.is_object() ? j.value("code", 0) : -1;
  };
  std::string good = lobby::ToJson(Event("Shared_App")).dump();
  struct Row {
    std::string batch;
    bool device;
    int code;
  };
  // The last row puts a valid event before one without a name. The total of 0 checked afterwards
  // shows that such a batch is refused whole, not stored up to the bad entry.
  const Row rows[] = {
      {"[" + good + "]", false, 401},
      {"not json", true, 400},
      {"{}", true, 400},
      {"[]", true, 400},
      {R"([{"id":"xyz","name":"Shared_App"}])", true, 400},
      {R"([{"id":"0123456789abcdef0123456789abcdef","name":"bad name; DROP"}])", true, 400},
      {R"([{"id":"0123456789abcdef0123456789abcdef","name":"A","params":[{"name":"p","float":1.5}]}])", true, 400},
      {"[" + good + R"(,{"id":"0123456789abcdef0123456789abcdef"}])", true, 400},
  };
  for (const Row& r : rows) EXPECT_EQ(get("batch=" + backend::PercentEncode(r.batch), r.device), r.code) << r.batch;
  EXPECT_EQ(get("nobatch=1", true), 400);
  EXPECT_EQ(Counts(), "total 0\n");
  // The same event that was refused twice above is now accepted, so a refusal does not use up its
  // id.
  EXPECT_EQ(get("batch=" + backend::PercentEncode("[" + good + "]"), true), 200);
  EXPECT_EQ(Counts(), "Shared_App 1\ntotal 1\n");
}

}  // namespace
