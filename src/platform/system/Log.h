#pragma once
// Plain-line debug log: ordinary lines and error lines, nothing else. Every line goes to stderr
// and, once a file is attached, is appended to it. Safe to call from any thread.
#include <functional>
#include <string>
#include <string_view>

namespace platform {

class Log {
 public:
  static void Line(std::string_view message);
  static void Error(std::string_view message);

  // Appends from now on to this file (created if missing). Returns false, with an error line on
  // stderr, when it cannot be opened; logging to stderr goes on either way.
  static bool AttachFile(const std::string& path);
  static void DetachFile();

  // Called with every line as it is logged (without the time stamp), from the logging thread;
  // tests use it to check what was reported. nullptr removes it.
  using Observer = std::function<void(bool isError, std::string_view message)>;
  static void SetObserver(Observer observer);

  // Tests silence stderr to keep their output readable; the file still gets every line.
  static void SetStderrEnabled(bool enabled);
};

}  // namespace platform
