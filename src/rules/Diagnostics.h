#pragma once

#include <functional>
#include <string_view>

// The opponents write a few diagnostic lines (positions searched, chosen moves, thinking-time
// choices). They go through one replaceable sink so the game can route them to its debug log and
// the tools can keep them off standard output.
namespace RulesDiagnostics {

enum class Channel {
    Console,   // console lines
    Log,       // ordinary debug-log lines
    LogError,  // error lines of the debug log
};

using Sink = std::function<void(Channel, std::string_view)>;

// Replaces the sink; an empty function restores the default (console and log to stdout, errors to
// stderr). Returns the previous sink. Set it from the main thread before any decision starts.
Sink SetSink(Sink sink);
void Write(Channel channel, std::string_view text);

inline void Console(std::string_view text) { Write(Channel::Console, text); }
inline void Log(std::string_view text) { Write(Channel::Log, text); }
inline void LogError(std::string_view text) { Write(Channel::LogError, text); }

}  // namespace RulesDiagnostics
