#pragma once
// The one optional argument of the timed benchmarks: a positive number of seconds, or --help.

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace RulesBench {

inline bool IsHelp(const char* arg) { return !std::strcmp(arg, "--help") || !std::strcmp(arg, "-h"); }

// Reads argv[1] into seconds when present. Returns false (after printing usage) for --help, for
// a second argument and for anything that is not a positive number; ArgumentExitCode then tells
// whether that was a request for help (0) or a mistake (2).
inline bool ReadSecondsArgument(int argc, char** argv, const char* usage, double& seconds) {
    if (argc > 1 && IsHelp(argv[1])) {
        std::printf("usage: %s\n", usage);
        return false;
    }
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return false;
    }
    if (argc == 2) {
        char* end = nullptr;
        const double value = std::strtod(argv[1], &end);
        if (end == argv[1] || *end != '\0' || !(value > 0) || value > 3600) {
            std::fprintf(stderr, "\"%s\" is not a number of seconds between 0 and 3600\nusage: %s\n", argv[1], usage);
            return false;
        }
        seconds = value;
    }
    return true;
}

inline int ArgumentExitCode(int argc, char** argv) { return argc > 1 && IsHelp(argv[1]) && argc == 2 ? 0 : 2; }

}  // namespace RulesBench
