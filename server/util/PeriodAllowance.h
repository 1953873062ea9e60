#pragma once
// What each key may still use in the current period (a day, an hour: any name the caller gives
// it), in two measures (say events and bytes). Only the current period is kept: the first use of
// a new one forgets the last.
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace korvish::util {

class PeriodAllowance {
public:
    PeriodAllowance(int64_t maxCount, int64_t maxBytes = INT64_MAX) : maxCount(maxCount), maxBytes(maxBytes) {}
    // Adds `count` and `bytes` to what `key` used in `period`; false, and nothing added, when
    // either total would pass its allowance.
    bool Take(const std::string& key, const std::string& period, int64_t count, int64_t bytes = 0);
    // Gives back what a Take in `period` counted for an action that then did not happen.
    void Refund(const std::string& key, const std::string& period, int64_t count, int64_t bytes = 0);

private:
    struct Used {
        int64_t count = 0;
        int64_t bytes = 0;
    };
    std::mutex mutex;
    int64_t maxCount;
    int64_t maxBytes;
    std::string current;
    std::unordered_map<std::string, Used> used;
};

}  // namespace korvish::util
