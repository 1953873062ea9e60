#pragma once
// Small pieces the loopback load tools share: a microsecond clock, fresh device credentials, and
// a process's resident memory and CPU time read from /proc.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <utility>

namespace bench {

inline int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A device credential as the game makes one: 32 lower-case hex digits.
inline std::string NewDevice(std::mt19937_64& rng) {
    static const char* hex = "0123456789abcdef";
    std::string s(32, '0');
    for (char& c : s) c = hex[rng() % 16];
    return s;
}

// User and system CPU time (clock ticks) of a process.
inline std::pair<long, long> UserAndSystemTime(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    long utime = 0, stime = 0;
    auto close = text.rfind(')');
    if (close != std::string::npos) {
        std::istringstream rest(text.substr(close + 2));
        std::string field;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) utime = std::atol(field.c_str());
            if (i == 15) stime = std::atol(field.c_str());
        }
    }
    return {utime, stime};
}

// Resident memory (KiB) and CPU time (clock ticks) of a process.
inline std::pair<long, long> Usage(int pid) {
    long rss = 0;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) rss = std::atol(line.c_str() + 6);
    auto [user, system] = UserAndSystemTime(pid);
    return {rss, user + system};
}

}  // namespace bench
