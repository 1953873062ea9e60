#include "server/util/Time.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace korvish::util {

int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

namespace {
std::tm Local(int64_t t) {
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    return tm;
}
}  // namespace

std::string LocalDate(int64_t t) {
    std::tm tm = Local(t);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

std::string LocalTime(int64_t t) {
    std::tm tm = Local(t);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string LocalDateTime(int64_t t) { return LocalDate(t) + " " + LocalTime(t); }

std::optional<int64_t> LocalSecondsSince(const std::string& text, int64_t t) {
    std::tm then{};
    char tail = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &then.tm_year, &then.tm_mon, &then.tm_mday, &then.tm_hour,
                    &then.tm_min, &then.tm_sec, &tail) != 6)
        return std::nullopt;
    then.tm_year -= 1900;
    then.tm_mon -= 1;
    std::tm now = Local(t);
    // Both read as if they were UTC: the difference of the two local clock readings.
    return static_cast<int64_t>(timegm(&now)) - static_cast<int64_t>(timegm(&then));
}

int64_t WeekStart(int64_t t, int weekStartDay) {
    // Without mktime: it re-reads the zone on every call and is a hot spot between threads.
    std::tm now = Local(t);
    int back = (now.tm_wday - weekStartDay + 7) % 7;
    int64_t candidate = t - (now.tm_hour * 3600 + now.tm_min * 60 + now.tm_sec) - int64_t{back} * 86400;
    // A clock change in between moves local midnight by the change of the UTC offset.
    std::tm then = Local(candidate);
    candidate += now.tm_gmtoff - then.tm_gmtoff;
    return candidate;
}

int64_t DayStart(int64_t t) { return WeekStart(t, Local(t).tm_wday); }

bool SetTimeZone(const std::string& name) {
    if (name.empty() || name.find("..") != std::string::npos) return false;
    if (name != "UTC" && !std::filesystem::exists("/usr/share/zoneinfo/" + name)) return false;
    setenv("TZ", name.c_str(), 1);
    tzset();
    return true;
}

}  // namespace korvish::util
