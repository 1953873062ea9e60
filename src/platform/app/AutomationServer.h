#pragma once
// The automation channel: JSON lines over TCP on the loopback interface, one request a line and
// one reply a line, served on the main thread between frames. Requests:
//   find {path}            → active, visible, interactable, text, rect {x,y,w,h}
//   tap {path}             → a press and release at the element's centre through the hit test
//   tapAt {x, y}           → the same at a screen point
//   drag {from:[x,y], to:[x,y], seconds}
//                          → a finger pressed at `from`, moved evenly to `to` over `seconds`
//                            (one step a frame, the frames run), then lifted: swipes, scrolling
//   wheel {x, y, dy[, dx]} → mouse-wheel notches at a screen point (dy > 0 scrolls up)
//   key {key:"back"}       → the back key, seen by the next frame
//   type {text}            → text into the focused input field
//   advance {seconds}      → runs that much time in frames (1/60 s under the virtual clock)
//   state                  → open scenes plus every registered state provider's fields
//   screenshot {file}      → PNG of the current screen
//   quit
// A malformed request gets {"ok":false,"error":"…"} and the game goes on.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace platform {

class Engine;

class AutomationServer {
 public:
  explicit AutomationServer(Engine& engine) : engine_(engine) {}
  ~AutomationServer();
  AutomationServer(const AutomationServer&) = delete;
  AutomationServer& operator=(const AutomationServer&) = delete;

  // "127.0.0.1:PORT" (port 0 picks a free one). Only loopback hosts are accepted.
  bool Listen(const std::string& hostPort, std::string& error);
  int port() const { return port_; }
  // Accepts, reads and answers whatever is waiting; never blocks longer than `waitMicros`.
  void Poll(long waitMicros = 0);
  bool hasClients() const { return !clients_.empty(); }

  // One request, one reply (also used by tests without a socket).
  nlohmann::json Handle(const std::string& line);

 private:
  nlohmann::json Dispatch(const nlohmann::json& req);
  nlohmann::json Find(const nlohmann::json& req);
  nlohmann::json Tap(const nlohmann::json& req);
  nlohmann::json TapAt(float x, float y);
  nlohmann::json Drag(const nlohmann::json& req);
  nlohmann::json Wheel(const nlohmann::json& req);
  struct Client {
    int fd;
    std::string in, out;
  };
  void Flush(Client& c);
  Engine& engine_;
  int listenFd_ = -1;
  int port_ = 0;
  std::vector<Client> clients_;
};

}  // namespace platform
