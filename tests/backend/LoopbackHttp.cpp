/*
 * A small HTTP server for tests, listening on a free loopback port. One thread accepts connections
 * and gives each its own worker, which reads a request head, asks the handler for a reply, records
 * the request and sends the reply, at once or after Release(). The mutex guards the recorded
 * requests, the worker list and the release flag; the condition variable wakes workers that hold a
 * reply back.
 */
#include "tests/backend/LoopbackHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "backend/PercentEncoding.h"

namespace testing_support {
namespace {
// Binding to port 0 lets the system pick a free port, which getsockname then reads back into port.
int ListenLoopback(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0)
    throw std::runtime_error("cannot listen on loopback");
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}
}  // namespace

// Returns the decoded value of the first matching key, or an empty string if the key is missing;
// HasQuery tells a missing key from an empty value.
std::string SeenRequest::Query(const std::string& key) const {
  auto q = target.find('?');
  if (q == std::string::npos) return {};
  std::string rest = target.substr(q + 1);
  size_t start = 0;
  while (start <= rest.size()) {
    size_t amp = rest.find('&', start);
    std::string pair = rest.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    size_t eq = pair.find('=');
    if (eq != std::string::npos && pair.substr(0, eq) == key) return backend::PercentDecode(pair.substr(eq + 1));
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return {};
}

// The leading ? or & keeps a key from matching the end of a longer one.
bool SeenRequest::HasQuery(const std::string& key) const {
  return target.find("?" + key + "=") != std::string::npos || target.find("&" + key + "=") != std::string::npos;
}

LoopbackHttp::LoopbackHttp(Handler handler) : handler_(std::move(handler)) {
  listenFd_ = ListenLoopback(port_);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

LoopbackHttp::~LoopbackHttp() {
  // Both flags are set before the wake-up, so workers holding a reply leave their wait. The
  // acceptor is joined first, after which no new worker can appear.
  stopping_ = true;
  {
    std::lock_guard lock(mu_);
    released_ = true;
  }
  cv_.notify_all();
  ::shutdown(listenFd_, SHUT_RDWR);
  acceptor_.join();
  for (auto& w : workers_) w.join();
  ::close(listenFd_);
}

std::string LoopbackHttp::BaseAddress() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/korvish/web/api/";
}

void LoopbackHttp::Release() {
  {
    std::lock_guard lock(mu_);
    released_ = true;
  }
  cv_.notify_all();
}

std::vector<SeenRequest> LoopbackHttp::Requests() {
  std::lock_guard lock(mu_);
  return seen_;
}

void LoopbackHttp::AcceptLoop() {
  while (!stopping_) {
    pollfd p{listenFd_, POLLIN, 0};
    // The 50 ms limit lets the loop notice stopping_ even when nobody connects.
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mu_);
    workers_.emplace_back([this, fd] { Serve(fd); });
  }
}

void LoopbackHttp::Serve(int fd) {
  std::string raw;
  char buf[4096];
  while (raw.find("\r\n\r\n") == std::string::npos && !stopping_) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    raw.append(buf, static_cast<size_t>(n));
  }
  SeenRequest req;
  size_t lineEnd = raw.find("\r\n");
  std::string line = raw.substr(0, lineEnd);
  size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
  if (sp1 != std::string::npos && sp2 > sp1) req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  size_t api = req.target.find("/korvish/web/api/");
  // 17 is the length of the base path, so "cities?x=1" remains of the full target.
  if (api == 0) req.target = req.target.substr(17);
  size_t pos = lineEnd == std::string::npos ? raw.size() : lineEnd + 2;
  while (pos < raw.size()) {
    size_t end = raw.find("\r\n", pos);
    if (end == std::string::npos || end == pos) break;
    std::string h = raw.substr(pos, end - pos);
    size_t colon = h.find(':');
    if (colon != std::string::npos) {
      std::string name = h.substr(0, colon);
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string value = h.substr(colon + 1);
      while (!value.empty() && value[0] == ' ') value.erase(0, 1);
      req.headers[name] = value;
    }
    pos = end + 2;
  }
  // Called without the lock and possibly from several workers at once, so handlers must allow
  // that.
  CannedReply reply = handler_(req);
  {
    std::unique_lock lock(mu_);
    // Recorded before any wait, so tests can see a request whose reply is still held.
    seen_.push_back(req);
    if (reply.hold || reply.never)
      cv_.wait(lock, [&] { return stopping_.load() || (reply.hold && released_); });
  }
  if (!reply.never && !stopping_) {
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nContent-Type: application/json\r\n" +
                      "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" +
                      reply.body;
    size_t done = 0;
    // send may take only part of the data, so it repeats from where it stopped.
    while (done < out.size()) {
      ssize_t n = ::send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    answered_++;
  }
  ::close(fd);
}

// Opens and closes a listener to learn a port that was free a moment ago.
int RefusedPort() {
  int port = 0;
  int fd = ListenLoopback(port);
  ::close(fd);  // nothing listens there any more
  return port;
}

}  // namespace testing_support
