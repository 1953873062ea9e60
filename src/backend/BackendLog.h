#pragma once
// Progress and failure lines of the back-end client. They go to the platform's debug log; tests
// swap the sink to read them back. Two kinds only: ordinary lines and error lines.
#include <functional>
#include <string>

namespace backend {

using LogSink = std::function<void(bool isError, const std::string& line)>;

void SetLogSink(LogSink sink);  // an empty sink restores the default: the platform's log
void LogLine(const std::string& line);
void LogError(const std::string& line);

}  // namespace backend
