#pragma once
// HTTP GET on libcurl's multi interface: one easy handle per request, advanced by Poll() on the
// main thread once per frame. Nothing here blocks; no threads.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace backend {

struct HttpTransfer {
  bool finished = false;
  long status = 0;           // HTTP status; 0 when no reply came
  bool transportError = false;
  std::string error;         // the transport's own message when transportError
  bool certificateRefused = false;  // the server's TLS certificate did not verify
  std::string body;          // delivered whatever the status
  double connectSeconds = -1;  // for connect-only probes: the time to connect
};

struct HttpRequestOptions {
  std::vector<std::string> headers;  // "Name: value"
  long timeoutMs = 0;                // curl's own cap on the whole transfer; 0 for none
  bool connectOnly = false;          // a reachability probe: connect, then finish
};

class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // https peers are verified against the system's certificate store and, when given, the
  // certificates of this PEM file as well (a private deployment's own authority).
  void SetCaFile(std::string path) { caFile = std::move(path); }

  // Starts a GET. The transfer is returned at once; it finishes during a later Poll(). A request
  // that cannot even be started finishes at once with a transport error.
  std::shared_ptr<HttpTransfer> Get(const std::string& url, const HttpRequestOptions& options);

  // Advances every transfer without blocking and finishes those that are done.
  void Poll();
  // Waits up to `ms` of real time for socket activity (virtual-time frames use this so that
  // loopback replies keep up with the virtual clock). Returns at once when nothing is in flight.
  void WaitForActivity(int ms);
  bool HasInFlight() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
  std::string caFile;
};

}  // namespace backend
