#pragma once
// The transport under the back-end client: one libcurl multi handle (HttpClient), the requests
// waiting for their replies as small routines looked at once per frame, and each request's
// deadline on the wall clock (virtual under virtual time).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backend/HttpClient.h"
#include "backend/LocalDateTime.h"

namespace backend {

class RequestTransport {
 public:
  using Step = std::function<bool()>;  // true once the routine has ended

  RequestTransport();

  // The wall clock deadlines are measured on; the system clock when none is set.
  void SetWallClock(std::function<WallMicros()> clock);
  WallMicros Now() const { return wallClock(); }
  // Sent as X-Korvish-Device with every request; never logged.
  void SetDeviceId(std::string id) { deviceId = std::move(id); }

  // Sends a GET for `url` and waits for it frame by frame; `done` gets the finished transfer, or
  // nullptr once `limit` of wall-clock time has passed since sending. A key, when given, goes out
  // as Idempotency-Key.
  void Get(const std::string& url, const std::string* idempotencyKey, std::function<void(const HttpTransfer*)> done,
           WallMicros limit);
  // A transfer of its own kind (a connect-only probe, a picture download), without the headers.
  std::shared_ptr<HttpTransfer> Send(const std::string& url, const HttpRequestOptions& options);
  // A routine looked at once per frame from the next frame on, until it returns true.
  void Start(Step step);

  // Moves the network I/O on without blocking.
  void Poll() { http->Poll(); }
  // Lets every waiting routine look once.
  void StepRoutines();
  void WaitForIo(int ms) { http->WaitForActivity(ms); }
  bool HasWork() const { return !routines.empty() || !starting.empty(); }
  bool HasInFlight() const { return http->HasInFlight(); }
  HttpClient& Http() { return *http; }

 private:
  std::unique_ptr<HttpClient> http;
  std::function<WallMicros()> wallClock;
  std::string deviceId;
  std::vector<Step> routines;
  std::vector<Step> starting;
};

}  // namespace backend
