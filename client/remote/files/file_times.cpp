#include "client/remote/files/file_times.h"

#include <ctime>

namespace talvenor::remote {

TDateTime LocalDateOf(const timespec& t) {
  struct tm tm {};
  const time_t s = t.tv_sec;
  if (!::localtime_r(&s, &tm)) return {};
  try {
    return TDateTime::FromParts(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                tm.tm_min, tm.tm_sec, static_cast<int>(t.tv_nsec / 1'000'000));
  } catch (const std::exception&) {
    return {};
  }
}

bool TimespecOf(TDateTime d, timespec& t) {
  if (d.IsZero()) return false;
  const TDateParts p = d.Parts();
  struct tm tm {};
  tm.tm_year = p.Year - 1900;
  tm.tm_mon = p.Month - 1;
  tm.tm_mday = p.Day;
  tm.tm_hour = p.Hour;
  tm.tm_min = p.Minute;
  tm.tm_sec = p.Second;
  tm.tm_isdst = -1;
  const time_t s = ::mktime(&tm);
  if (s == static_cast<time_t>(-1)) return false;
  t.tv_sec = s;
  t.tv_nsec = long{p.Millisecond} * 1'000'000;
  return true;
}

}  // namespace talvenor::remote
