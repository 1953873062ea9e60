#pragma once
// The command line of the loopback load tools: "--name value" pairs from a table of options,
// and a check that something listens before any load starts. A mistake in the command line must
// never run the load with defaults, and an absent server must be said in words, not as an abort.
#include <utility>  // before Asio, whose awaitable.hpp uses std::exchange without it

#include <boost/asio.hpp>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

struct LoadOption {
    const char* name;      // "--port"
    const char* value;     // what the value is, for the usage line: "P"
    int* number = nullptr;  // a number option writes here...
    std::string* text = nullptr;  // ...a text option here
    long min = 0, max = INT_MAX;
};

// Why ReadLoadOptions stopped: all read, help asked (exit 0), or a mistake (exit 2).
enum class ArgsResult { Run, Help, Mistake };

inline void PrintUsage(std::FILE* to, const char* program, const std::vector<LoadOption>& options) {
    std::fprintf(to, "usage: %s", program);
    for (const auto& o : options) std::fprintf(to, " [%s %s]", o.name, o.value);
    std::fprintf(to, "\n");
}

inline ArgsResult ReadLoadOptions(int argc, char** argv, const char* program, const std::vector<LoadOption>& options) {
    for (int i = 1; i < argc; ++i) {
        std::string k = argv[i];
        if (k == "--help" || k == "-h") {
            PrintUsage(stdout, program, options);
            return ArgsResult::Help;
        }
        const LoadOption* option = nullptr;
        for (const auto& o : options)
            if (k == o.name) option = &o;
        if (!option) {
            std::fprintf(stderr, "%s: unknown option \"%s\"\n", program, argv[i]);
            PrintUsage(stderr, program, options);
            return ArgsResult::Mistake;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s: %s needs a value (%s)\n", program, option->name, option->value);
            PrintUsage(stderr, program, options);
            return ArgsResult::Mistake;
        }
        const char* value = argv[++i];
        if (option->text) {
            *option->text = value;
            continue;
        }
        char* end = nullptr;
        errno = 0;
        long v = std::strtol(value, &end, 10);
        if (end == value || *end != '\0' || errno != 0 || v < option->min || v > option->max) {
            std::fprintf(stderr, "%s: %s wants a whole number from %ld to %ld, not \"%s\"\n", program, option->name,
                         option->min, option->max, value);
            PrintUsage(stderr, program, options);
            return ArgsResult::Mistake;
        }
        *option->number = static_cast<int>(v);
    }
    return ArgsResult::Run;
}

// True when a TCP connection to 127.0.0.1:port opens; otherwise says so on stderr.
inline bool SomethingListens(int port) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
    if (ec) {
        std::fprintf(stderr, "nothing listens on 127.0.0.1:%d (%s)\n", port, ec.message().c_str());
        return false;
    }
    return true;
}

}  // namespace bench
