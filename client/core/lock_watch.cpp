#include "client/core/lock_watch.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <cstdlib>

#include "client/core/interface_locale.h"

namespace talvenor::client {

namespace {

constexpr int64_t kCountdownSeconds = 60;
constexpr int64_t kFiveMinutesFrom = 295;  // exclusive
constexpr int64_t kFiveMinutesTo = 300;

bool IsSet(const TValue& v) {
  return !v.IsNull() && !v.AsDateTime().IsZero();
}

}  // namespace

TLockWatch::TLockWatch(TProcessList& list, const TClientTables& tables, IAlerts& alerts,
                       std::function<std::string(TDateTime)> format)
    : list_(list), tables_(tables), alerts_(alerts), format_(std::move(format)) {}

void TLockWatch::Pass(TDateTime now) {
  list_.Sweep();
  auto lock = tables_.LockBases();
  if (!tables_.IsOpen(TTableId::Bases1CTable)) return;
  const TDataSet& t = tables_.Table(TTableId::Bases1CTable);
  const int f_base = t.FieldIndex("BASE_UID");
  const int f_caption = t.FieldIndex("CAPTION");
  const int f_locked = t.FieldIndex("LOCKED");
  const int f_start = t.FieldIndex("LOCKED_DATE");
  const int f_end = t.FieldIndex("LOCKED_DATE_END");
  const int f_text = t.FieldIndex("LOCKED_TEXT");
  if (f_base < 0 || f_locked < 0) return;
  static const TValue null;
  auto cell = [&](const TRow& r, int f) -> const TValue& {
    return f < 0 ? null : r[static_cast<size_t>(f)];
  };

  for (size_t i = list_.size(); i-- > 0;) {
    const TRunCommand& cmd = list_[i];
    for (const TRow& row : t.Rows) {
      if (!cell(row, f_locked).AsBoolean()) continue;
      const bool mine = cmd.NeedLock && cell(row, f_base).AsInteger() == cmd.BASE_UID;
      const TValue& start = cell(row, f_start);
      const TValue& end = cell(row, f_end);
      const bool in_force =
          (!IsSet(start) || start.AsDateTime() <= now) && (!IsSet(end) || end.AsDateTime() > now);
      const std::string caption = cell(row, f_caption).AsText();
      std::string text = cell(row, f_text).AsText();
      if (in_force) {
        if (!mine) continue;
        if (text.empty()) text = "Информационная база заблокирована";
        std::string body = caption + "\r\n" + text;
        if (IsSet(end)) body += "\r\n\r\nВремя окончания блокировки: " + format_(end.AsDateTime());
        alerts_.ShowAlert("Завершение работы...", body);
        list_.Close(i);
        break;
      }
      if (!IsSet(start)) continue;
      const int64_t seconds = std::llabs(start.AsDateTime().Ms() - now.Ms()) / 1000;
      const bool countdown = seconds <= kCountdownSeconds;
      const bool five = seconds > kFiveMinutesFrom && seconds <= kFiveMinutesTo;
      if (!countdown && !five) continue;
      if (!mine) continue;
      if (text.empty()) text = "Информационная база будет заблокирована";
      const std::string body =
          caption + "\r\n" + text + "\r\n\r\nНачало блокировки: " + format_(start.AsDateTime());
      alerts_.ShowAlert(countdown ? "До закрытия " + std::to_string(seconds) + " сек."
                                  : std::string("До закрытия 5 минут"),
                        body);
      break;
    }
  }
}

std::string FormatLockTime(TDateTime t) {
  const TDateParts p = t.Parts();
  const QDateTime dt(QDate(p.Year, p.Month, p.Day), QTime(p.Hour, p.Minute, p.Second));
  const QLocale locale = InterfaceLocale();
  QString time_format = locale.timeFormat(QLocale::LongFormat);
  time_format.remove(QLatin1Char('t'));  // the time zone: these times have none
  return (locale.toString(dt.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
          locale.toString(dt.time(), time_format.trimmed()))
      .toStdString();
}

}  // namespace talvenor::client
