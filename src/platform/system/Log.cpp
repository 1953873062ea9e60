/*
 * Formats one time-stamped line per message and hands it to stderr, the attached file and the
 * observer. Line and Error both go through Write, which builds the text first and takes the lock
 * just for the output. The setters change the same shared state under the same mutex, so a change
 * takes effect between two lines and not in the middle of one.
 */
#include "platform/system/Log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>

namespace platform {
namespace {

// The mutex guards all the other fields.
struct LogState {
  std::mutex mutex;
  std::FILE* file = nullptr;
  bool toStderr = true;
  // Shared so that Write can take a reference under the lock and still call the observer after
  // another thread has replaced it.
  std::shared_ptr<const Log::Observer> observer;
};

LogState& State() {
  static LogState state;
  return state;
}

std::string Stamp() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t seconds = system_clock::to_time_t(now);
  // What is left after whole seconds: 1700000000123 ms gives 123.
  auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis));
  return buf;
}

void Write(bool isError, std::string_view message) {
  const std::string_view tag = isError ? "ERROR " : "";
  std::string line = Stamp();
  line += ' ';
  line += tag;
  // One message, one line: a line break inside (say, from a reply body) would make the rest
  // look like lines of their own.
  for (char c : message) line += (c == '\n' || c == '\r') ? ' ' : c;
  line += '\n';
  LogState& s = State();
  std::shared_ptr<const Log::Observer> observer;
  {
    std::lock_guard lock(s.mutex);
    if (s.toStderr) {
      std::fwrite(line.data(), 1, line.size(), stderr);
    }
    if (s.file) {
      std::fwrite(line.data(), 1, line.size(), s.file);
      // Flushed per line, so lines already logged have left the process's buffer if it dies later.
      std::fflush(s.file);
    }
    observer = s.observer;
  }
  // Outside the lock, so an observer may log in turn.
  if (observer) (*observer)(isError, message);
}

}  // namespace

void Log::Line(std::string_view message) { Write(false, message); }

void Log::Error(std::string_view message) { Write(true, message); }

void Log::SetObserver(Observer observer) {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  // An empty function is stored as a null pointer, so Write has one thing to test.
  s.observer = observer ? std::make_shared<const Observer>(std::move(observer)) : nullptr;
}

bool Log::AttachFile(const std::string& path) {
  // Opened before the lock is taken, because the failure path calls Error, which locks the same
  // non-recursive mutex. On failure a file attached earlier stays in use.
  std::FILE* f = std::fopen(path.c_str(), "a");
  if (!f) {
    Error("cannot open log file " + path);
    return false;
  }
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  if (s.file) std::fclose(s.file);
  s.file = f;
  return true;
}

void Log::DetachFile() {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  if (s.file) std::fclose(s.file);
  // Cleared under the lock, since Write tests this pointer before using it.
  s.file = nullptr;
}

void Log::SetStderrEnabled(bool enabled) {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  s.toStderr = enabled;
}

}  // namespace platform
