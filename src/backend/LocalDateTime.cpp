#include "backend/LocalDateTime.h"

#include <cstdio>
#include <ctime>

namespace backend {

bool ParseLocalDateTime(const std::string& text, WallMicros& out) {
  // The widths keep every number far from int's limits (scanf's overflow is undefined, and so
  // would be the year's offset below); %n makes sure nothing follows the minutes or seconds.
  if (text.find('\0') != std::string::npos) return false;
  int y, mo, d, h, mi, s = 0, used = 0;
  char sep1, sep2;
  int n = std::sscanf(text.c_str(), "%5d%c%3d%c%3d %3d:%3d%n:%3d%n", &y, &sep1, &mo, &sep2, &d, &h, &mi, &used, &s,
                      &used);
  if ((n != 7 && n != 8) || static_cast<size_t>(used) != text.size()) return false;
  if (sep1 != sep2 || (sep1 != '-' && sep1 != '/')) return false;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 60)
    return false;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return false;
  out = static_cast<WallMicros>(t) * 1'000'000;
  return true;
}

}  // namespace backend
