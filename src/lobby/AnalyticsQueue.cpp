/*
 * Keeps the waiting events in memory and mirrors them to a file that is rewritten whole after a
 * change. Add appends at the back, while repeated Tick calls take batches from the front, with one
 * batch under way at a time. When its reply is in, Finish either removes the sent events or sets a
 * growing wait, after which the same events go out again.
 */
#include "lobby/AnalyticsQueue.h"

#include <nlohmann/json.hpp>

#include "backend/HttpClient.h"
#include "backend/PercentEncoding.h"
#include "platform/storage/AtomicFile.h"
#include "platform/system/Log.h"

namespace lobby {

using nlohmann::json;

AnalyticsQueue::AnalyticsQueue(std::string filePath)
    : path(std::move(filePath)), http(std::make_unique<backend::HttpClient>()) {
  Load();
}

// Defined here because the header only forward-declares HttpClient, and unique_ptr needs the
// complete type to delete it.
AnalyticsQueue::~AnalyticsQueue() = default;

void AnalyticsQueue::Load() {
  std::optional<std::string> text = platform::AtomicFile::Read(path);
  if (!text) return;
  int damaged = 0;
  pending = ReadQueueText(*text, damaged);
  if (damaged) platform::Log::Error("Analytics queue: dropped " + std::to_string(damaged) + " damaged line(s)");
}

bool AnalyticsQueue::Persist() {
  std::string text;
  for (const AnalyticsEvent& e : pending) {
    // A compact dump escapes line breaks inside strings, so an event stays on one line and
    // ReadQueueText can split the file at '\n'.
    text += ToJson(e).dump();
    text += '\n';
  }
  return platform::AtomicFile::Write(path, text);
}

void AnalyticsQueue::Add(AnalyticsEvent e) {
  pending.push_back(std::move(e));
  if (!Persist()) platform::Log::Error("Analytics queue: could not write " + path + "; the event is kept for this run");
  // A new event after a long quiet spell need not wait out an old backoff.
  if (!inFlight && backoff > kFirstBackoff) nextTry = std::min(nextTry, lastNow + kFirstBackoff);
}

void AnalyticsQueue::Configure(std::string baseAddress, std::string deviceId) {
  base = std::move(baseAddress);
  device = std::move(deviceId);
}

bool AnalyticsQueue::HasInFlight() const { return inFlight != nullptr || http->HasInFlight(); }

void AnalyticsQueue::Tick(int64_t now) {
  lastNow = now;
  http->Poll();
  if (inFlight) {
    if (!inFlight->finished) return;
    std::shared_ptr<backend::HttpTransfer> done = std::move(inFlight);
    inFlight.reset();
    Finish(*done);
    return;
  }
  if (pending.empty() || base.empty() || now < nextTry) return;
  // As many of the oldest events as fit the back end's bound on a query (at most kBatchSize).
  std::string query;
  json batch = json::array();
  inFlightCount = 0;
  while (inFlightCount < pending.size() && inFlightCount < kBatchSize) {
    batch.push_back(ToJson(pending[inFlightCount]));
    std::string encoded = "batch=" + backend::PercentEncode(batch.dump());
    // The query is encoded afresh with one more event each round, and the last one that fitted is
    // kept. The first event passes at any size, so an oversized one reaches the check after the
    // loop.
    if (encoded.size() > kMaxQueryBytes && inFlightCount > 0) break;
    query = std::move(encoded);
    ++inFlightCount;
  }
  if (query.size() > kMaxQueryBytes) {
    // One event larger than any request the back end takes: keeping it would block the rest.
    platform::Log::Error("Analytics queue: dropped an event too large to send (" + pending.front().name + ")");
    pending.erase(pending.begin());
    inFlightCount = 0;
    Persist();
    return;
  }
  backend::HttpRequestOptions options;
  options.headers.push_back("X-Korvish-Device: " + device);
  options.timeoutMs = 10'000;
  inFlight = http->Get(base + "analytics?" + query, options);
}

void AnalyticsQueue::Finish(const backend::HttpTransfer& t) {
  bool ok = false;
  if (!t.transportError && t.status == 200) ok = UploadAccepted(t.body);
  if (!ok) {
    ++failures;
    // Failures in a row wait 0.5, 1, 2, 4, 8, 16 and then 30 s, as 32 is capped. The events stay
    // in pending.
    nextTry = lastNow + backoff;
    backoff = std::min(backoff * 2, kMaxBackoff);
    return;
  }
  // Add only appends, so the first inFlightCount entries are still those sent, even if events
  // arrived during the request.
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(std::min(inFlightCount, pending.size())));
  uploaded += static_cast<int>(inFlightCount);
  backoff = kFirstBackoff;
  nextTry = lastNow;
  if (!Persist()) platform::Log::Error("Analytics queue: could not rewrite " + path);
}

}  // namespace lobby
