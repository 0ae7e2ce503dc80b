#pragma once
// Calendar date-times with millisecond precision and no time zone, as the programs keep
// them in the store and send them. The zero value is 1899-12-30 00:00:00.000, the epoch of
// the date-times the store has always held; "no date" is written as that value.

#include <compare>
#include <cstdint>
#include <string>

namespace talvenor {

struct TDateParts {
  int Year = 1899, Month = 12, Day = 30;
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
  friend bool operator==(const TDateParts&, const TDateParts&) = default;
};

class TDateTime {
 public:
  constexpr TDateTime() = default;

  // Milliseconds since 1899-12-30 00:00:00.000; negative before it.
  static constexpr TDateTime FromMs(int64_t ms) { return TDateTime(ms); }
  // Throws std::invalid_argument for a field out of range (years 1 to 9999).
  static TDateTime FromParts(const TDateParts& p);
  static TDateTime FromParts(int year, int month, int day, int hour = 0, int minute = 0,
                             int second = 0, int ms = 0) {
    return FromParts(TDateParts{year, month, day, hour, minute, second, ms});
  }
  // Milliseconds since 1970-01-01 00:00:00.000 of the same calendar.
  static constexpr TDateTime FromUnixMs(int64_t unix_ms) {
    return TDateTime(unix_ms + kUnixEpochMs);
  }
  // The local wall-clock time now.
  static TDateTime Now();

  // "yyyy-mm-dd hh:nn:ss.zzz"; "yyyy-mm-dd" for the date alone. Parse accepts both, and a
  // "T" between date and time. Throws std::invalid_argument on anything else.
  static TDateTime Parse(std::string_view text);

  constexpr int64_t Ms() const { return ms_; }
  constexpr int64_t UnixMs() const { return ms_ - kUnixEpochMs; }
  constexpr bool IsZero() const { return ms_ == 0; }
  TDateParts Parts() const;
  std::string ToString() const;
  std::string DateString() const;

  constexpr TDateTime AddMs(int64_t ms) const { return TDateTime(ms_ + ms); }
  constexpr TDateTime AddDays(int64_t days) const { return TDateTime(ms_ + days * kDayMs); }

  friend constexpr auto operator<=>(TDateTime, TDateTime) = default;

  static constexpr int64_t kDayMs = 86'400'000;
  // 1899-12-30 is 25569 days before 1970-01-01.
  static constexpr int64_t kUnixEpochMs = 25'569 * kDayMs;
  static constexpr int64_t kMinMs = -693'593 * kDayMs;       // 0001-01-01
  static constexpr int64_t kMaxMs = 2'958'466 * kDayMs - 1;  // 9999-12-31 23:59:59.999

 private:
  constexpr explicit TDateTime(int64_t ms) : ms_(ms) {}
  int64_t ms_ = 0;
};

// The history request's "from the beginning" mark: 0001-01-01 01:01:01.001.
TDateTime NoDateRangeMark();

}  // namespace talvenor
