// rejoin_net_bench: rejoins over the network, as the game makes them, against a korvish-server on
// loopback. M matches in play (two registered devices each, a room of city 4, the match started
// through the web API's startmatch); both players use the game's own room client and WebSocket
// transport, Black's through a fault proxy. Each round cuts every Black connection (the proxy
// resets them and refuses new ones), White raises one event during the cut, the network comes back
// after --cut-ms, and each Black reconnects by itself, takes its seat back and gets the event. Per
// rejoin it takes the time from the network coming back, and from the start of the attempt that
// got through, to the event handed to the game; it prints p50/p99/max of both over M x rounds.
// Loopback only; bounded by --matches, --rounds and --seconds (30) per round.
#include "../common/LoadArgs.h"
#include "../common/LoadSockets.h"
#include "../common/LoadTools.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "backend/rooms/RoomClient.h"
#include "backend/rooms/WebSocketTransport.h"
#include "platform/system/Log.h"
#include "tests/support/FaultProxy.h"

namespace {

using backend::rooms::RoomClient;
using backend::rooms::RoomState;
using bench::NowUs;

// The game's transport, with the time of the latest attempt to open it.
class TimedTransport final : public backend::rooms::RoomTransport {
 public:
  void SetSink(backend::rooms::TransportSink sink) override { inner.SetSink(std::move(sink)); }
  void Open(const backend::rooms::RoomEndpoint& endpoint) override {
    openedUs = NowUs();
    inner.Open(endpoint);
  }
  void Send(std::string text) override { inner.Send(std::move(text)); }
  void Close() override { inner.Close(); }
  void Poll() override { inner.Poll(); }
  bool HasPending() const override { return inner.HasPending(); }
  int64_t openedUs = 0;

 private:
  backend::rooms::WebSocketTransport inner;
};

// One side of a match: the client, and when it got the event of each round.
struct Side : backend::rooms::RoomCallbacks {
  TimedTransport* transport = nullptr;
  std::unique_ptr<RoomClient> client;
  std::string device;
  int userId = 0;
  int round = -1;          // the round whose event is awaited
  int64_t gotUs = 0;       // when it arrived (0: not yet)
  int64_t attemptUs = 0;   // when the attempt that brought it started
  void OnEvent(uint8_t code, const backend::rooms::EventContent& content, int) override {
    if (code == 100 && content.is_array() && !content.empty() && content[0] == round && gotUs == 0) {
      gotUs = NowUs();
      attemptUs = transport->openedUs;
    }
  }
};

std::unique_ptr<Side> MakeSide(uint16_t port, const std::string& device, int userId) {
  auto side = std::make_unique<Side>();
  auto t = std::make_unique<TimedTransport>();
  side->transport = t.get();
  side->client = std::make_unique<RoomClient>(std::move(t));
  side->device = device;
  side->userId = userId;
  backend::rooms::RoomEndpoint e;
  e.host = "127.0.0.1";
  e.port = port;
  e.deviceId = device;
  side->client->SetEndpoint(e);
  side->client->AddCallbackTarget(side.get());
  return side;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  int port = 8080, matches = 50, rounds = 20, cutMs = 1000, seconds = 30;
  std::vector<bench::LoadOption> table = {
      {"--port", "P", &port, nullptr, 1, 65535},
      {"--matches", "M", &matches, nullptr, 1, 500},
      {"--rounds", "R", &rounds, nullptr, 1, 1000},
      {"--cut-ms", "MS", &cutMs, nullptr, 0, 15000},
      {"--seconds", "S", &seconds, nullptr, 1, 120},  // how long a round waits for every rejoin
  };
  switch (bench::ReadLoadOptions(argc, argv, "rejoin_net_bench", table)) {
    case bench::ArgsResult::Help: return 0;
    case bench::ArgsResult::Mistake: return 2;
    case bench::ArgsResult::Run: break;
  }
  if (!bench::SomethingListens(port)) return 1;
  // The clients' own lines (one per connection change) would drown the figures.
  platform::Log::SetStderrEnabled(false);
  korvish::test::FaultProxy proxy("127.0.0.1", uint16_t(port));
  std::printf("rejoin_net_bench: %d matches x %d rounds, cuts of %d ms, server 127.0.0.1:%d, Black through 127.0.0.1:%u\n",
              matches, rounds, cutMs, port, proxy.port());

  std::mt19937_64 rng(std::random_device{}());
  bench::ApiConnection api{static_cast<uint16_t>(port)};
  std::vector<std::unique_ptr<Side>> whites, blacks;
  for (int i = 0; i < matches; ++i) {
    for (int black = 0; black < 2; ++black) {
      std::string device = bench::NewDevice(rng);
      int user = api.Get("init?UDID=" + device, device)["UserInfo"]["UserId"].get<int>();
      (black ? blacks : whites).push_back(MakeSide(black ? proxy.port() : uint16_t(port), device, user));
    }
  }
  std::vector<Side*> everyone;
  for (auto* list : {&whites, &blacks})
    for (auto& s : *list) everyone.push_back(s.get());
  // Every client is polled on this thread, as the game polls its one client each frame.
  auto pollAll = [&](auto done, double seconds) {
    const int64_t until = NowUs() + int64_t(seconds * 1e6);
    while (NowUs() < until) {
      for (Side* s : everyone) s->client->Poll();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return false;
  };
  auto every = [&](std::vector<std::unique_ptr<Side>>& list, auto pred) {
    return std::all_of(list.begin(), list.end(), [&](auto& s) { return pred(*s); });
  };

  for (Side* s : everyone) s->client->ConnectUsingSettings();
  if (!pollAll([&] { return every(whites, [](Side& s) { return s.client->State() == RoomState::Master; }) &&
                            every(blacks, [](Side& s) { return s.client->State() == RoomState::Master; }); },
               30)) {
    std::fprintf(stderr, "not every client reached the master server\n");
    return 1;
  }
  const std::string prefix = "RJ" + std::to_string(::getpid()) + "_";
  for (int i = 0; i < matches; ++i) {
    backend::rooms::RoomOptions o;
    o.customProperties = {{"map", "4"}};
    whites[i]->client->CreateRoom(prefix + std::to_string(i), o);
  }
  if (!pollAll([&] { return every(whites, [](Side& s) { return s.client->InRoom(); }); }, 30)) {
    std::fprintf(stderr, "rooms not made\n");
    return 1;
  }
  for (int i = 0; i < matches; ++i) blacks[i]->client->JoinRoom(prefix + std::to_string(i));
  if (!pollAll([&] { return every(whites, [](Side& s) { return s.client->PlayerCount() == 2; }); }, 30)) {
    std::fprintf(stderr, "rooms not filled\n");
    return 1;
  }
  for (int i = 0; i < matches; ++i)
    api.Get("startmatch?UserId1=" + std::to_string(whites[i]->userId) + "&UserId2=" + std::to_string(blacks[i]->userId) +
                "&CityId=4",
            whites[i]->device);

  std::vector<double> fromBackMs, fromAttemptMs;
  int lost = 0;
  for (int r = 0; r < rounds; ++r) {
    for (auto& b : blacks) {
      b->round = r;
      b->gotUs = 0;
    }
    proxy.Set(korvish::test::FaultProxy::Mode::Reset);
    // Both sides see the cut: Black's client is away, White is told Black's seat is held.
    if (!pollAll([&] { return every(blacks, [](Side& s) { return s.client->State() == RoomState::Away ||
                                                                 s.client->State() == RoomState::Rejoining; }) &&
                              every(whites, [](Side& s) { return s.client->AwayActor() != 0; }); },
                 30)) {
      std::fprintf(stderr, "round %d: the cut was not seen on both sides\n", r);
      return 1;
    }
    const int64_t cutUs = NowUs();
    for (auto& w : whites) w->client->RaiseEvent(100, nlohmann::json::array({r}), backend::rooms::Receivers::Others);
    pollAll([] { return false; }, std::max(0.0, (cutMs - (NowUs() - cutUs) / 1000.0) / 1000.0));
    const int64_t backUs = NowUs();
    proxy.Set(korvish::test::FaultProxy::Mode::Pass);
    pollAll([&] { return every(blacks, [](Side& s) { return s.gotUs != 0; }); }, seconds);
    for (auto& b : blacks) {
      if (!b->gotUs) {
        ++lost;
        continue;
      }
      fromBackMs.push_back((b->gotUs - backUs) / 1000.0);
      fromAttemptMs.push_back((b->gotUs - std::max(b->attemptUs, backUs)) / 1000.0);
    }
    // Settled before the next cut: White has heard that Black is back.
    pollAll([&] { return every(whites, [](Side& s) { return s.client->AwayActor() == 0; }); }, 10);
  }
  std::printf("rejoins: %zu, events not received: %d\n", fromBackMs.size(), lost);
  std::printf("network back -> event in the game: p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", Percentile(fromBackMs, 0.5),
              Percentile(fromBackMs, 0.99), fromBackMs.empty() ? 0 : *std::max_element(fromBackMs.begin(), fromBackMs.end()));
  std::printf("attempt that got through -> event in the game: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
              Percentile(fromAttemptMs, 0.5), Percentile(fromAttemptMs, 0.99),
              fromAttemptMs.empty() ? 0 : *std::max_element(fromAttemptMs.begin(), fromAttemptMs.end()));
  for (Side* s : everyone) s->client->Disconnect();
  return lost == 0 ? 0 : 1;
}
