#pragma once
// Wall-clock helpers in the server's time zone (the TZ of the process, set once at start-up).
#include <cstdint>
#include <optional>
#include <string>

namespace korvish::util {

int64_t NowSeconds();
std::string LocalDate(int64_t unixSeconds);       // "2026-12-22"
std::string LocalTime(int64_t unixSeconds);       // "21:05:09"
std::string LocalDateTime(int64_t unixSeconds);   // "2026-12-22 21:05:09"
// Seconds from a LocalDateTime text to `unixSeconds`, as local clocks read them (a clock change in
// between counts as its hour); nullopt when the text is not in that form.
std::optional<int64_t> LocalSecondsSince(const std::string& localDateTime, int64_t unixSeconds);
// Local midnight that starts the day holding `unixSeconds`.
int64_t DayStart(int64_t unixSeconds);
// Local midnight that starts the week holding `unixSeconds`; weekday 0 = Sunday … 6 = Saturday.
int64_t WeekStart(int64_t unixSeconds, int weekStartDay);
// Sets the process time zone (an IANA name such as "Asia/Tehran"); false when unknown.
bool SetTimeZone(const std::string& name);

}  // namespace korvish::util
