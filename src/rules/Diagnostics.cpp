/*
 * Sends diagnostic lines to one sink shared by the whole program, which writes to stdout and
 * stderr until SetSink replaces it.
 */
#include "rules/Diagnostics.h"

#include <cstdio>
#include <utility>

namespace RulesDiagnostics {
namespace {

void DefaultSink(Channel channel, std::string_view text) {
    std::FILE* out = channel == Channel::LogError ? stderr : stdout;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fputc('\n', out);
}

Sink& Current() {
    static Sink sink = DefaultSink;
    return sink;
}

}  // namespace

Sink SetSink(Sink sink) {
    Sink old = std::move(Current());
    // Calling an empty std::function throws, so an empty sink is swapped for the default.
    Current() = sink ? std::move(sink) : Sink(DefaultSink);
    return old;
}

void Write(Channel channel, std::string_view text) { Current()(channel, text); }

}  // namespace RulesDiagnostics
