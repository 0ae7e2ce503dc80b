#include "common/datetime.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace talvenor {

namespace {

using namespace std::chrono;

constexpr int64_t kDaysTo1970FromCivilZero = 25'569;  // 1899-12-30 .. 1970-01-01

int64_t DaysFromCivil(int y, int m, int d) {
  return sys_days(year(y) / month(static_cast<unsigned>(m)) / day(static_cast<unsigned>(d)))
             .time_since_epoch()
             .count() +
         kDaysTo1970FromCivilZero;
}

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

bool ReadInt(std::string_view s, size_t pos, size_t len, int& out) {
  if (pos + len > s.size()) return false;
  for (size_t i = pos; i < pos + len; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  auto [p, ec] = std::from_chars(s.data() + pos, s.data() + pos + len, out);
  return ec == std::errc();
}

}  // namespace

TDateTime TDateTime::FromParts(const TDateParts& p) {
  const year_month_day ymd{year(p.Year), month(static_cast<unsigned>(p.Month)),
                           day(static_cast<unsigned>(p.Day))};
  if (p.Year < 1 || p.Year > 9999 || !ymd.ok() || p.Hour < 0 || p.Hour > 23 || p.Minute < 0 ||
      p.Minute > 59 || p.Second < 0 || p.Second > 59 || p.Millisecond < 0 || p.Millisecond > 999)
    throw std::invalid_argument("invalid date or time");
  const int64_t days = DaysFromCivil(p.Year, p.Month, p.Day);
  return TDateTime(days * kDayMs + ((p.Hour * 60 + p.Minute) * 60 + p.Second) * 1000LL +
                   p.Millisecond);
}

TDateTime TDateTime::Now() {
  const auto now = system_clock::now();
  const int64_t unix_ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
  const std::time_t secs = static_cast<std::time_t>(FloorDiv(unix_ms, 1000));
  std::tm local{};
#if defined(_WIN32)
  localtime_s(&local, &secs);
#else
  localtime_r(&secs, &local);
#endif
  return FromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                   local.tm_min, local.tm_sec,
                   static_cast<int>(unix_ms - FloorDiv(unix_ms, 1000) * 1000));
}

TDateParts TDateTime::Parts() const {
  const int64_t days = FloorDiv(ms_, kDayMs);
  int64_t rest = ms_ - days * kDayMs;
  const year_month_day ymd{sys_days(std::chrono::days(days - kDaysTo1970FromCivilZero))};
  TDateParts p;
  p.Year = static_cast<int>(ymd.year());
  p.Month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  p.Day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  p.Millisecond = static_cast<int>(rest % 1000);
  rest /= 1000;
  p.Second = static_cast<int>(rest % 60);
  rest /= 60;
  p.Minute = static_cast<int>(rest % 60);
  p.Hour = static_cast<int>(rest / 60);
  return p;
}

std::string TDateTime::ToString() const {
  const TDateParts p = Parts();
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.Year, p.Month, p.Day,
                p.Hour, p.Minute, p.Second, p.Millisecond);
  return buf;
}

std::string TDateTime::DateString() const {
  return ToString().substr(0, 10);
}

TDateTime TDateTime::Parse(std::string_view s) {
  TDateParts p;
  if (!(ReadInt(s, 0, 4, p.Year) && s.size() >= 10 && s[4] == '-' && ReadInt(s, 5, 2, p.Month) &&
        s[7] == '-' && ReadInt(s, 8, 2, p.Day)))
    throw std::invalid_argument("not a date: " + std::string(s));
  if (s.size() > 10) {
    if (!((s[10] == ' ' || s[10] == 'T') && s.size() >= 19 && ReadInt(s, 11, 2, p.Hour) &&
          s[13] == ':' && ReadInt(s, 14, 2, p.Minute) && s[16] == ':' &&
          ReadInt(s, 17, 2, p.Second)))
      throw std::invalid_argument("not a date-time: " + std::string(s));
    if (s.size() > 19 && !(s.size() == 23 && s[19] == '.' && ReadInt(s, 20, 3, p.Millisecond)))
      throw std::invalid_argument("not a date-time: " + std::string(s));
  } else {
    p.Hour = p.Minute = p.Second = p.Millisecond = 0;
  }
  return FromParts(p);
}

TDateTime NoDateRangeMark() {
  return TDateTime::FromParts(1, 1, 1, 1, 1, 1, 1);
}

}  // namespace talvenor
