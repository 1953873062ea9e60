#pragma once
// What each key (a device) may still use today, in two measures (say events and bytes). Only the
// current day is kept: the first use of a new day forgets the last.
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace korvish::util {

class DailyAllowance {
public:
    DailyAllowance(int64_t maxCount, int64_t maxBytes) : maxCount(maxCount), maxBytes(maxBytes) {}
    // Adds `count` and `bytes` to what `key` used on `day`; false, and nothing added, when either
    // total would pass its allowance.
    bool Take(const std::string& key, const std::string& day, int64_t count, int64_t bytes);

private:
    struct Used {
        int64_t count = 0;
        int64_t bytes = 0;
    };
    std::mutex mutex;
    int64_t maxCount;
    int64_t maxBytes;
    std::string today;
    std::unordered_map<std::string, Used> used;
};

}  // namespace korvish::util
