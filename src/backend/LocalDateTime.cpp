#include "backend/LocalDateTime.h"

#include <cstdio>
#include <ctime>

namespace backend {

bool ParseLocalDateTime(const std::string& text, WallMicros& out) {
  int y, mo, d, h, mi, s = 0;
  char sep1, sep2, tail;
  int n = std::sscanf(text.c_str(), "%d%c%d%c%d %d:%d:%d%c", &y, &sep1, &mo, &sep2, &d, &h, &mi, &s, &tail);
  if (n != 7 && n != 8) return false;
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
