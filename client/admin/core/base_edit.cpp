#include "client/admin/core/base_edit.h"

#include "client/admin/core/table_rows.h"
#include "client/core/given_uids.h"
#include "common/domain.h"
#include "common/text.h"

namespace talvenor::client::admin {

namespace {

const TValue& Cell(const TDataSet& t, const TRow& row, std::string_view field) {
  static const TValue null;
  const int i = t.FieldIndex(field);
  return i >= 0 && static_cast<size_t>(i) < row.size() ? row[static_cast<size_t>(i)] : null;
}

TLockMoment MomentOf(const TValue& v) {
  TLockMoment m;
  if (v.Kind() != TValueKind::DateTime) return m;
  const TDateParts p = v.AsDateTime().Parts();
  m.Date = TDateTime::FromParts(p.Year, p.Month, p.Day);
  m.Hour = p.Hour;
  m.Minute = p.Minute;
  m.Second = p.Second;
  return m;
}

TValue TextOrNull(const std::string& s) {
  return s.empty() ? TValue() : TValue(s);
}

}  // namespace

TBaseEdit LoadBaseEdit(const TDataSet& bases, int32_t uid) {
  TBaseEdit e;
  const std::optional<size_t> r = uid >= 0 ? RowOfUid(bases, uid) : std::nullopt;
  if (!r) {
    e.Caption = "Информационная база";
    e.Type = bt1C83;
    e.Showing = true;
    return e;
  }
  const TRow& row = bases.Rows[*r];
  const auto text = [&](const char* f) { return Cell(bases, row, f).AsText(); };
  const auto num = [&](const char* f) {
    const TValue& v = Cell(bases, row, f);
    return v.IsNull() ? 0 : v.AsInteger();
  };
  const auto flag = [&](const char* f) { return Cell(bases, row, f).AsBoolean(); };
  e.Caption = text("CAPTION");
  e.Type = num("TYPE");
  e.Showing = flag("SHOWING");
  e.Locked = flag("LOCKED");
  e.LockedFrom = MomentOf(Cell(bases, row, "LOCKED_DATE"));
  e.LockedTo = MomentOf(Cell(bases, row, "LOCKED_DATE_END"));
  e.LockedText = text("LOCKED_TEXT");
  e.AutoHide = flag("AUTO_HIDE");
  e.CommandLine = text("COMMANDLINE");
  e.ExecParams = text("P1C_EXEC_PARAMS");
  e.FileDb = text("P1C_FILE_DB");
  e.Server = text("P1C_8_SERVER");
  e.Ib = text("P1C_8_IB");
  e.Web = text("P1C_8_WEB");
  e.Place8081 = num("P1C_80_81_TYPE");
  e.Place82 = num("P1C_82_TYPE");
  e.Place83 = num("P1C_83_TYPE");
  e.Version82 = text("P1C_82_VERSION");
  e.Version83 = text("P1C_83_VERSION");
  return e;
}

std::optional<TEditError> CheckBaseEdit(const TBaseEdit& e) {
  if (Trim(e.Caption).empty()) return TEditError{"edtCaption", "Наименование не задано!"};
  if (e.Type == btApplication && Trim(e.CommandLine).empty())
    return TEditError{"COMMANDLINE", "Не задан файл для запуска!"};
  return std::nullopt;
}

TValue LockValue(const TLockMoment& m) {
  if (!m.Date) return TValue();
  const TDateParts d = m.Date->Parts();
  return TDateTime::FromParts(d.Year, d.Month, d.Day, m.Hour, m.Minute, m.Second, 0);
}

int32_t SaveBaseEdit(TDataSet& bases, int32_t uid, int32_t folder, const TBaseEdit& e) {
  const std::optional<size_t> found = uid >= 0 ? RowOfUid(bases, uid) : std::nullopt;
  const bool r = found.has_value();
  const size_t at = found.value_or(0);
  TRow row = r ? bases.Rows[at] : TRow(bases.Fields.size());
  const auto set = [&](const char* f, TValue v) {
    if (const int i = bases.FieldIndex(f); i >= 0) row[static_cast<size_t>(i)] = std::move(v);
  };
  if (!r) {
    // The server numbers new IBs; the placeholder stands in until its answer.
    uid = NextPlaceholder(bases);
    set("UID", uid);
    set("PID", folder);
  }
  set("SHOWING", e.Showing);
  set("CAPTION", std::string(Trim(e.Caption)));
  set("TYPE", e.Type);
  set("LOCKED", e.Locked);
  set("LOCKED_DATE", LockValue(e.LockedFrom));
  set("LOCKED_DATE_END", LockValue(e.LockedTo));
  set("LOCKED_TEXT", TextOrNull(e.LockedText));
  set("AUTO_HIDE", e.AutoHide);
  set("COMMANDLINE", TextOrNull(e.CommandLine));
  set("P1C_EXEC_PARAMS", TextOrNull(e.ExecParams));
  set("P1C_FILE_DB", TextOrNull(e.FileDb));
  set("P1C_8_SERVER", TextOrNull(e.Server));
  set("P1C_8_IB", TextOrNull(e.Ib));
  set("P1C_8_WEB", TextOrNull(e.Web));
  // The places of every version are kept, so that switching the type back finds them.
  set("P1C_80_81_TYPE", e.Place8081 == bpServer ? bpServer : bpFile);
  set("P1C_82_TYPE", e.Place82);
  set("P1C_83_TYPE", e.Place83);
  set("P1C_82_VERSION", e.Type == bt1C82 ? TextOrNull(e.Version82) : TValue());
  set("P1C_83_VERSION", e.Type == bt1C83 ? TextOrNull(e.Version83) : TValue());
  if (r)
    bases.Update(at, std::move(row));
  else
    bases.Append(std::move(row));
  return uid;
}

}  // namespace talvenor::client::admin
