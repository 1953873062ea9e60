#pragma once
// Analytics events wait in a file in the data folder until the back end has stored them, so an
// event raised offline, or in a run that ends before the upload, goes out on a later run. The
// uploader sends the oldest events in batches; each event carries its own random id, which the
// back end stores once, so a batch that is sent again after a lost reply counts once.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lobby/AnalyticsRecords.h"

namespace backend {
class HttpClient;
struct HttpTransfer;
}  // namespace backend

namespace lobby {

class AnalyticsQueue {
 public:
  static constexpr const char* kFileName = "analytics_queue.jsonl";
  static constexpr size_t kBatchSize = 20;
  // The back end refuses longer query strings.
  static constexpr size_t kMaxQueryBytes = 3800;
  // Waits after a failed upload: 0.5 s doubling up to 30 s.
  static constexpr int64_t kFirstBackoff = 500'000;
  static constexpr int64_t kMaxBackoff = 30'000'000;

  // `filePath` holds the waiting events, one JSON object per line.
  explicit AnalyticsQueue(std::string filePath);
  ~AnalyticsQueue();

  // Keeps the event in memory and in the file at once.
  void Add(AnalyticsEvent e);
  const std::vector<AnalyticsEvent>& Pending() const { return pending; }

  // Where and as whom batches go: the base address ending in "/korvish/web/api/" and the device
  // identifier for the credential header. Without a base address nothing is sent.
  void Configure(std::string baseAddress, std::string deviceId);
  // Moves the upload on; `now` is the wall clock in microseconds. Never blocks.
  void Tick(int64_t now);
  bool HasInFlight() const;
  backend::HttpClient& Http() { return *http; }

  int uploadedCount() const { return uploaded; }
  int failedUploads() const { return failures; }

 private:
  void Load();
  bool Persist();
  void Finish(const backend::HttpTransfer& t);

  std::string path;
  std::string base;
  std::string device;
  std::vector<AnalyticsEvent> pending;
  std::unique_ptr<backend::HttpClient> http;
  std::shared_ptr<backend::HttpTransfer> inFlight;
  size_t inFlightCount = 0;
  int64_t nextTry = 0;
  int64_t backoff = kFirstBackoff;
  int64_t lastNow = 0;
  int uploaded = 0;
  int failures = 0;
};

}  // namespace lobby
