#pragma once
// A tiny HTTP endpoint on 127.0.0.1 for client tests: answers each request with what the test's
// handler says, optionally holding the answer until released, or never answering at all.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct SeenRequest {
  std::string target;                          // path and query as sent
  std::map<std::string, std::string> headers;  // names in lower case
  std::string Path() const { return target.substr(0, target.find('?')); }
  // The decoded value of a query key, split on '&' and '=' before decoding.
  std::string Query(const std::string& key) const;
  bool HasQuery(const std::string& key) const;
};

struct CannedReply {
  int status = 200;
  std::string body;
  bool hold = false;   // wait for Release() before answering
  bool never = false;  // accept and read, never answer
};

class LoopbackHttp {
 public:
  using Handler = std::function<CannedReply(const SeenRequest&)>;
  explicit LoopbackHttp(Handler handler);
  ~LoopbackHttp();

  int port() const { return port_; }
  std::string BaseAddress() const;  // http://127.0.0.1:PORT/korvish/web/api/
  void Release();                   // lets held answers go
  std::vector<SeenRequest> Requests();
  size_t AnsweredCount() const { return answered_; }

 private:
  void AcceptLoop();
  void Serve(int fd);

  Handler handler_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<size_t> answered_{0};
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
  std::vector<SeenRequest> seen_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

// A loopback port with nothing listening: connections to it are refused.
int RefusedPort();

}  // namespace testing_support
