/*
 * Turns lines of JSON arriving on a loopback TCP socket into actions on the engine and sends back
 * one JSON line for each non-empty request line. Listen opens the socket; Poll accepts peers,
 * gathers their bytes until a newline completes a request, passes the line to Handle and flushes
 * the reply. Handle parses and guards, and Dispatch picks the operation by its "op" string. Handle
 * needs no socket, so the browser build calls it directly. Operations run to completion inside the
 * call, so "advance" and "drag" run engine frames before their reply exists.
 */
#include "platform/app/AutomationServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/app/StateRegistry.h"
#include "platform/core/Diag.h"
#include "platform/core/Engine.h"
#include "platform/render/Renderer.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Input.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toast.h"

namespace platform {

using nlohmann::json;

namespace {
// Bounds the bytes kept for a client whose line has no newline yet: 1 << 20 is 1,048,576.
constexpr size_t kMaxLine = 1 << 20;

json Fail(const std::string& why) { return json{{"ok", false}, {"error", why}}; }

// Climbs from o towards the top of the tree, so root itself counts as inside its own subtree and a
// null o gives false.
bool InSubtree(const GameObject* o, const GameObject* root) {
  for (; o; o = o->parent())
    if (o == root) return true;
  return false;
}

// Keeps the flags already set and adds O_NONBLOCK. The accept and recv loops in Poll end on the
// "would block" error, so without this they would stall the frame loop.
bool SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL, 0);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}
}  // namespace

AutomationServer::~AutomationServer() {
  for (auto& c : clients_) close(c.fd);
  if (listenFd_ >= 0) close(listenFd_);
}

bool AutomationServer::Listen(const std::string& hostPort, std::string& error) {
  auto colon = hostPort.rfind(':');
  if (colon == std::string::npos) {
    error = "--control wants HOST:PORT";
    return false;
  }
  std::string host = hostPort.substr(0, colon);
  std::string portText = hostPort.substr(colon + 1);
  // inet_pton takes only numeric addresses, so the name is replaced before the check.
  if (host == "localhost") host = "127.0.0.1";
  in_addr addr{};
  // The channel can drive the whole game: it never listens beyond this machine.
  if (inet_pton(AF_INET, host.c_str(), &addr) != 1 || (ntohl(addr.s_addr) >> 24) != 127) {
    error = "the automation channel listens on loopback only, not " + host;
    return false;
  }
  char* end = nullptr;
  long port = std::strtol(portText.c_str(), &end, 10);
  // strtol gives 0 for an empty text, which would pass as port 0, hence the separate test. A
  // character left at end rejects input such as "80x".
  if (portText.empty() || *end || port < 0 || port > 65535) {
    error = "bad port " + portText;
    return false;
  }
  listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
  if (listenFd_ < 0) {
    error = std::strerror(errno);
    return false;
  }
  int one = 1;
  // Lets a restarted program bind the same port while connections of the previous run still linger
  // in TIME_WAIT.
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr = addr;
  sa.sin_port = htons(uint16_t(port));
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(listenFd_, 8) != 0 ||
      !SetNonBlocking(listenFd_)) {
    // The message is built before close, which may overwrite errno. Resetting listenFd_ to -1 then
    // makes Poll return at once and keeps the destructor from closing the descriptor again.
    error = std::string("cannot listen on ") + hostPort + ": " + std::strerror(errno);
    close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  // With port 0 the system picks the port at bind, so the real number is read back from the socket
  // for port().
  socklen_t len = sizeof sa;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&sa), &len);
  port_ = ntohs(sa.sin_port);
  return true;
}

// Sends from the front of c.out and erases what the socket took, so a partial send continues at
// the right byte. If no room appears within 1000 ms, the rest stays in c.out and goes out ahead of
// the next reply.
void AutomationServer::Flush(Client& c) {
  while (!c.out.empty()) {
    // MSG_NOSIGNAL turns a write to a vanished peer into an error return; otherwise SIGPIPE would
    // by default end the process.
    ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
    if (n > 0) {
      c.out.erase(0, size_t(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The peer reads slowly: wait for room rather than drop part of a reply.
      pollfd p{c.fd, POLLOUT, 0};
      if (::poll(&p, 1, 1000) <= 0) return;
      continue;
    }
    return;
  }
}

void AutomationServer::Poll(long waitMicros) {
  if (listenFd_ < 0) return;
  std::vector<pollfd> fds;
  fds.push_back({listenFd_, POLLIN, 0});
  for (auto& c : clients_) fds.push_back({c.fd, POLLIN, 0});
  // poll counts in milliseconds: 5000 µs becomes 5, and anything below 1000 µs becomes 0, a check
  // without waiting.
  int timeoutMs = int(waitMicros / 1000);
  if (::poll(fds.data(), nfds_t(fds.size()), timeoutMs) <= 0) return;
  if (fds[0].revents & POLLIN) {
    // Several peers may be queued behind one POLLIN, so accept runs until it fails. The new
    // clients are read in the same call, by the loop below.
    for (;;) {
      int fd = accept(listenFd_, nullptr, nullptr);
      if (fd < 0) break;
      SetNonBlocking(fd);
      int one = 1;
      // Turns off the delay that gathers small packets, so short replies leave at once.
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      clients_.push_back({fd, {}, {}});
    }
  }
  // Index loop: handling a request runs frames, and nothing here adds clients meanwhile.
  for (size_t i = 0; i < clients_.size();) {
    Client& c = clients_[i];
    bool closed = false;
    char buf[4096];
    // Drains the socket whether or not poll marked this client; with nothing waiting, recv fails
    // with EAGAIN and the loop ends with the client kept.
    for (;;) {
      ssize_t n = recv(c.fd, buf, sizeof buf, 0);
      if (n > 0) {
        c.in.append(buf, size_t(n));
        continue;
      }
      if (n == 0) closed = true;
      else if (errno != EAGAIN && errno != EWOULDBLOCK) closed = true;
      break;
    }
    size_t nl;
    // One read may hold several requests or only part of one. Complete lines are answered in order
    // and an unfinished tail waits in c.in for a later Poll.
    while ((nl = c.in.find('\n')) != std::string::npos) {
      std::string line = c.in.substr(0, nl);
      c.in.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      // An indent of -1 keeps the reply on one line, as the protocol needs. The replace handler
      // substitutes invalid UTF-8, where dump would otherwise throw outside the try block in
      // Handle.
      c.out += Handle(line).dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
      Flush(clients_[i]);
    }
    if (c.in.size() > kMaxLine) {
      c.in.clear();
      c.out += Fail("request line too long").dump() + "\n";
      Flush(c);
    }
    // Closing comes after the answers, so a peer that sends a request and then shuts its sending
    // side still gets its reply. Erasing moves the next client to index i, so i does not advance.
    if (closed) {
      close(clients_[i].fd);
      clients_.erase(clients_.begin() + long(i));
      continue;
    }
    ++i;
  }
}

json AutomationServer::Handle(const std::string& line) {
  // The false argument makes bad JSON yield a discarded value instead of an exception.
  json req = json::parse(line, nullptr, false);
  if (req.is_discarded()) return Fail("request is not JSON");
  if (!req.is_object()) return Fail("request must be a JSON object");
  // Anything derived from std::exception that an operation throws becomes an error reply, and the
  // program keeps running.
  try {
    return Dispatch(req);
  } catch (const std::exception& e) {
    return Fail(std::string("request failed: ") + e.what());
  }
}

json AutomationServer::Dispatch(const json& req) {
  auto opIt = req.find("op");
  if (opIt == req.end() || !opIt->is_string()) return Fail("missing \"op\"");
  const std::string op = *opIt;
  if (op == "find") return Find(req);
  if (op == "tap") return Tap(req);
  if (op == "tapAt") {
    if (!req.contains("x") || !req["x"].is_number() || !req.contains("y") || !req["y"].is_number())
      return Fail("tapAt needs numbers x and y");
    return TapAt(req["x"].get<float>(), req["y"].get<float>());
  }
  if (op == "drag") return Drag(req);
  if (op == "wheel") return Wheel(req);
  if (op == "key") {
    if (!req.contains("key") || !req["key"].is_string()) return Fail("key needs \"key\"");
    if (req["key"] != "back") return Fail("unknown key " + req["key"].get<std::string>());
    engine_.input().PressBack();
    return json{{"ok", true}};
  }
  if (op == "type") {
    if (!req.contains("text") || !req["text"].is_string()) return Fail("type needs \"text\"");
    if (!engine_.input().focus()) return Fail("no input field has the focus");
    engine_.input().TypeText(req["text"].get<std::string>());
    return json{{"ok", true}};
  }
  if (op == "advance") {
    if (!req.contains("seconds") || !req["seconds"].is_number()) return Fail("advance needs a number \"seconds\"");
    double s = req["seconds"].get<double>();
    // Written as a negated range so that a NaN, which fails every comparison, would be refused
    // too.
    if (!(s >= 0 && s <= 3600)) return Fail("advance takes 0 to 3600 seconds");
    engine_.Advance(s);
    return json{{"ok", true}, {"time", MicrosToSeconds(engine_.clock().realTime())}};
  }
  if (op == "state") {
    // The providers' fields come first; "scenes", "toast" and "ok" are set afterwards and replace
    // any provider field of the same name.
    json out = StateRegistry::Get().Collect();
    out["scenes"] = engine_.scenes().OpenSceneNames();
    // The short message a player would be reading now ("" when none shows).
    Toast* toast = Toast::instance;
    out["toast"] = toast && toast->gameObject()->activeInHierarchy() && toast->label ? toast->label->text : std::string();
    out["ok"] = true;
    return out;
  }
  if (op == "screenshot") {
    if (!req.contains("file") || !req["file"].is_string()) return Fail("screenshot needs \"file\"");
    std::string error;
    if (!engine_.Screenshot(req["file"].get<std::string>(), error)) return Fail("screenshot failed: " + error);
    return json{{"ok", true}, {"file", req["file"]}};
  }
  if (op == "quit") {
    engine_.Quit();
    return json{{"ok", true}};
  }
  return Fail("unknown op " + op);
}

json AutomationServer::Find(const json& req) {
  if (!req.contains("path") || !req["path"].is_string()) return Fail("find needs \"path\"");
  std::string path = req["path"];
  GameObject* o = engine_.scenes().FindByPath(path);
  if (!o) return Fail("no object at " + path);
  bool active = o->activeInHierarchy();
  Rect r = o->ScreenBounds();
  // Nearly transparent objects and those no more than half a unit wide or high count as not
  // visible, even when active.
  bool visible = active && GroupAlpha(o) > 0.01f && r.w > 0.5f && r.h > 0.5f;
  // On screen, and not scrolled out of a list's viewport.
  auto overlaps = [](const Rect& a, const Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
  };
  Vec2 screen = engine_.screenSize();
  if (visible && !overlaps(r, {0, 0, screen.x, screen.y})) visible = false;
  for (GameObject* p = o->parent(); p && visible; p = p->parent())
    if (p->clipsChildren && !overlaps(r, p->ScreenBounds())) visible = false;
  bool interactable = active && GroupsInteractable(o);
  // A single component that refuses interaction is enough to make the whole object
  // non-interactable.
  for (auto& c : o->components())
    if (!c->IsInteractable()) interactable = false;
  // The first component that describes itself supplies the text, even an empty one; only when none
  // does is a Text component looked up through the object's children.
  std::string text;
  bool hasText = false;
  for (auto& c : o->components())
    if (c->DescribeText(text)) {
      hasText = true;
      break;
    }
  if (!hasText)
    if (auto* t = o->GetComponentInChildren<Text>(true)) text = t->text;
  return json{{"ok", true},         {"path", o->Path()}, {"active", active},
              {"visible", visible}, {"interactable", interactable},
              {"text", text},       {"tag", o->tag},
              {"rect", {{"x", r.x}, {"y", r.y}, {"w", r.w}, {"h", r.h}}}};
}

json AutomationServer::Tap(const json& req) {
  if (!req.contains("path") || !req["path"].is_string()) return Fail("tap needs \"path\"");
  std::string path = req["path"];
  GameObject* o = engine_.scenes().FindByPath(path);
  if (!o) return Fail("no object at " + path);
  if (!o->activeInHierarchy()) return Fail(path + " is not active");
  for (auto& c : o->components())
    if (!c->IsInteractable()) return Fail(path + " is not interactable");
  if (engine_.input().blockCount > 0) return Fail("input is blocked");
  Vec2 at = o->ScreenCenter();
  auto hits = engine_.HitTest(at);
  // Only the first hit decides, since both branches return. A hit on a descendant counts as the
  // object, so a label inside a button does not block the tap; any other object is reported as
  // covering it.
  for (auto& h : hits) {
    if (InSubtree(h.object, o)) {
      engine_.input().PointerDown(at);
      engine_.input().PointerUp(at);
      return json{{"ok", true}, {"x", at.x}, {"y", at.y}};
    }
    return Fail(path + " is covered by " + h.object->Path());
  }
  return Fail(path + " does not take touches");
}

namespace {
// A point given as [x, y] or {"x": …, "y": …}.
bool ReadPoint(const json& v, Vec2& out) {
  if (v.is_array() && v.size() == 2 && v[0].is_number() && v[1].is_number()) {
    out = {v[0].get<float>(), v[1].get<float>()};
    return true;
  }
  if (v.is_object() && v.contains("x") && v["x"].is_number() && v.contains("y") && v["y"].is_number()) {
    out = {v["x"].get<float>(), v["y"].get<float>()};
    return true;
  }
  return false;
}
}  // namespace

json AutomationServer::Drag(const json& req) {
  Vec2 from, to;
  if (!req.contains("from") || !ReadPoint(req["from"], from) || !req.contains("to") || !ReadPoint(req["to"], to))
    return Fail("drag needs points \"from\" and \"to\" as [x, y]");
  double seconds = 0.25;
  if (req.contains("seconds")) {
    if (!req["seconds"].is_number()) return Fail("drag takes a number \"seconds\"");
    seconds = req["seconds"].get<double>();
  }
  if (!(seconds > 0 && seconds <= 10)) return Fail("drag takes more than 0 and at most 10 seconds");
  if (engine_.input().blockCount > 0) return Fail("input is blocked");
  auto hits = engine_.HitTest(from);
  // The path is copied before any frame runs, so the reply names what lay under the finger at the
  // press, or "" when nothing did.
  std::string pressed = hits.empty() ? std::string() : hits.front().object->Path();
  // One step a frame, as a finger moves: a list sees the drag's speed and flings accordingly.
  const int steps = std::max(2, int(std::lround(seconds * 60)));
  Input& in = engine_.input();
  in.PointerDown(from);
  for (int i = 1; i <= steps; ++i) {
    float t = float(i) / float(steps);
    in.PointerMove({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    engine_.Advance(seconds / steps);
  }
  in.PointerUp(to);
  return json{{"ok", true}, {"pressed", pressed}};
}

json AutomationServer::Wheel(const json& req) {
  Vec2 at;
  // The request itself serves as the point, because x and y sit at its top level.
  if (!ReadPoint(req, at)) return Fail("wheel needs numbers x and y");
  if (!req.contains("dy") || !req["dy"].is_number()) return Fail("wheel needs a number \"dy\" of notches");
  float dx = 0;
  if (req.contains("dx")) {
    if (!req["dx"].is_number()) return Fail("wheel takes a number \"dx\"");
    dx = req["dx"].get<float>();
  }
  float dy = req["dy"].get<float>();
  if (std::fabs(dx) > 100 || std::fabs(dy) > 100) return Fail("wheel takes at most 100 notches");
  Input& in = engine_.input();
  // Notches are scaled by the input's wheelStep, so dy = 2 scrolls by twice that step.
  in.Scroll(at, {dx * in.wheelStep, dy * in.wheelStep});
  return json{{"ok", true}};
}

json AutomationServer::TapAt(float x, float y) {
  auto hits = engine_.HitTest({x, y});
  json list = json::array();
  // The hits are recorded before the press, which may change what lies at the point. An empty list
  // still replies ok, and the press is sent all the same.
  for (auto& h : hits) list.push_back({{"path", h.object->Path()}, {"tag", h.tag}});
  engine_.input().PointerDown({x, y});
  engine_.input().PointerUp({x, y});
  return json{{"ok", true}, {"hits", list}};
}

}  // namespace platform
