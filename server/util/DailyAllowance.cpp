/*
 * Checks and books a key's use of the day under one lock, so two concurrent calls cannot both take
 * the last of it.
 */
#include "server/util/DailyAllowance.h"

namespace korvish::util {

bool DailyAllowance::Take(const std::string& key, const std::string& day, int64_t count, int64_t bytes) {
    std::lock_guard lock(mutex);
    if (day != today) {
        today = day;
        used.clear();
    }
    Used& u = used[key];
    // Landing exactly on a limit is still allowed.
    if (u.count + count > maxCount || u.bytes + bytes > maxBytes) return false;
    u.count += count;
    u.bytes += bytes;
    return true;
}

}  // namespace korvish::util
