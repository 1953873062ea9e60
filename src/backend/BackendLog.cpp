#include "backend/BackendLog.h"

#include <cstdio>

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
  std::fprintf(stderr, "%s%s\n", isError ? "ERROR: " : "", line.c_str());
}
}  // namespace

void SetLogSink(LogSink sink) { Sink() = std::move(sink); }
void LogLine(const std::string& line) { Emit(false, line); }
void LogError(const std::string& line) { Emit(true, line); }

}  // namespace backend
