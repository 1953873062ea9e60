/*
 * Books use against a key's totals and lets Refund undo it, both under one mutex.
 */
#include "server/util/PeriodAllowance.h"

namespace korvish::util {

bool PeriodAllowance::Take(const std::string& key, const std::string& period, int64_t count, int64_t bytes) {
    std::lock_guard lock(mutex);
    if (period != current) {
        current = period;
        used.clear();
    }
    Used& u = used[key];
    // Subtracting from the limit cannot overflow for non-negative amounts, even with maxBytes at
    // INT64_MAX.
    if (u.count > maxCount - count || u.bytes > maxBytes - bytes) return false;
    u.count += count;
    u.bytes += bytes;
    return true;
}

void PeriodAllowance::Refund(const std::string& key, const std::string& period, int64_t count, int64_t bytes) {
    std::lock_guard lock(mutex);
    // A new period has cleared those totals, so a late refund must not lower the current ones.
    if (period != current) return;
    auto it = used.find(key);
    if (it == used.end()) return;
    it->second.count -= count;
    it->second.bytes -= bytes;
    if (it->second.count <= 0 && it->second.bytes <= 0) used.erase(it);
}

}  // namespace korvish::util
