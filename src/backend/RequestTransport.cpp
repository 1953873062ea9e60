#include "backend/RequestTransport.h"

#include <chrono>

#include "backend/BackendLog.h"

namespace backend {

namespace {
WallMicros SystemNow() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}
}  // namespace

RequestTransport::RequestTransport() : http(std::make_unique<HttpClient>()), wallClock(SystemNow) {}

void RequestTransport::SetWallClock(std::function<WallMicros()> clock) {
  wallClock = clock ? std::move(clock) : std::function<WallMicros()>(SystemNow);
}

void RequestTransport::Start(Step step) { starting.push_back(std::move(step)); }

void RequestTransport::StepRoutines() {
  // Routines started during this frame (by answers below, or by callers earlier in the frame)
  // take their first look on the next frame.
  std::vector<Step> current;
  current.swap(routines);
  std::vector<Step> still;
  for (auto& step : current)
    if (!step()) still.push_back(std::move(step));
  for (auto& step : starting) still.push_back(std::move(step));
  starting.clear();
  routines.swap(still);
}

std::shared_ptr<HttpTransfer> RequestTransport::Send(const std::string& url, const HttpRequestOptions& options) {
  return http->Get(url, options);
}

void RequestTransport::Get(const std::string& url, const std::string* idempotencyKey,
                           std::function<void(const HttpTransfer*)> done, WallMicros limit) {
  HttpRequestOptions options;
  options.headers.push_back("X-Korvish-Device: " + deviceId);
  if (idempotencyKey) options.headers.push_back("Idempotency-Key: " + *idempotencyKey);
  // The transport's own cap only reclaims sockets of replies nobody waits for any more.
  options.timeoutMs = static_cast<long>(limit / 1000) + 60'000;
  auto transfer = http->Get(url, options);
  WallMicros sendTime = Now();
  Start([this, transfer, sendTime, limit, done = std::move(done)]() {
    if (transfer->finished) {
      // Said once here rather than by each operation: it is no network trouble a retry mends.
      if (transfer->certificateRefused) LogError("web API: " + transfer->error);
      done(transfer.get());
      return true;
    }
    if (Now() >= sendTime + limit) {
      done(nullptr);
      return true;
    }
    return false;
  });
}

}  // namespace backend
