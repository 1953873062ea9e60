/*
 * Passes each line to one process-wide sink, or to the platform's log while that sink is empty;
 * the function-local static is constructed on first use, however early that is.
 */
#include "backend/BackendLog.h"

#include "platform/system/Log.h"

namespace backend {
namespace {
LogSink& Sink() {
  static LogSink sink;
  return sink;
}
void Emit(bool isError, const std::string& line) {
  if (Sink()) {
    Sink()(isError, line);
    return;
  }
  if (isError)
    platform::Log::Error(line);
  else
    platform::Log::Line(line);
}
}  // namespace

void SetLogSink(LogSink sink) { Sink() = std::move(sink); }
void LogLine(const std::string& line) { Emit(false, line); }
void LogError(const std::string& line) { Emit(true, line); }

}  // namespace backend
