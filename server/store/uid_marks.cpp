#include "server/store/uid_marks.h"

#include <soci/soci.h>

#include <algorithm>
#include <string>

#include "server/store/engine_error.h"
#include "server/store/sql_rows.h"

namespace talvenor::store {

namespace {

bool IsFolderTable(const TTableDef& table) {
  return &table == &kGroupsUsersTable || &table == &kGroupsBasesTable;
}

// The mark as stored (0 when the table has none yet). The no-op update first takes the
// row's write lock for the rest of the transaction on a store that locks rows, so that two
// writers cannot read the same mark; SQLite's BEGIN IMMEDIATE has locked the store already.
int32_t StoredMark(soci::session& s, const std::string& table, bool& found) {
  s << "UPDATE UID_MARKS SET LAST_UID = LAST_UID WHERE TABLE_NAME = :t", soci::use(table, "t");
  int mark = 0;
  soci::indicator ind = soci::i_null;
  s << "SELECT LAST_UID FROM UID_MARKS WHERE TABLE_NAME = :t", soci::use(table, "t"),
      soci::into(mark, ind);
  found = s.got_data() && ind == soci::i_ok;
  return found ? mark : 0;
}

// The highest number in use or ever given; rows written by other programs count too.
int32_t CurrentMark(soci::session& s, const TTableDef& table, bool& found) {
  const std::string name(table.Name);
  int32_t mark = StoredMark(s, name, found);
  int max_uid = 0;
  soci::indicator ind = soci::i_null;
  s << "SELECT MAX(UID) FROM " + name, soci::into(max_uid, ind);
  if (ind == soci::i_ok) mark = std::max(mark, static_cast<int32_t>(max_uid));
  // Folder 1 is never given: the first folder is 2.
  if (IsFolderTable(table)) mark = std::max(mark, 1);
  return mark;
}

void WriteMark(soci::session& s, const TTableDef& table, int32_t mark, bool found) {
  const std::string name(table.Name);
  int value = mark;
  if (found)
    s << "UPDATE UID_MARKS SET LAST_UID = :m WHERE TABLE_NAME = :t", soci::use(value, "m"),
        soci::use(name, "t");
  else
    s << "INSERT INTO UID_MARKS (TABLE_NAME, LAST_UID) VALUES (:t, :m)", soci::use(name, "t"),
        soci::use(value, "m");
}

const TValue& Cell(const TRow& row, int index) {
  static const TValue null;
  return index >= 0 && static_cast<size_t>(index) < row.size() ? row[index] : null;
}

// A number cell of a change; null reads as 0. Anything else is refused here already, so
// that the error names the field.
int32_t NumberOf(const TValue& v, std::string_view field) {
  if (v.IsNull()) return 0;
  try {
    if (v.Kind() == TValueKind::Text || v.Kind() == TValueKind::String) throw TValueError("");
    return v.AsInteger();
  } catch (const TValueError&) {
    throw TEngineError("Изменения отклонены: значение поля " + std::string(field) +
                       " не подходит к колонке");
  }
}

}  // namespace

void EnsureUidMarks(soci::session& s) {
  // Plain SQL that every store kind understands: a store made before the marks existed
  // gets the table as its creation script would have made it.
  try {
    int n = 0;
    s << "SELECT COUNT(*) FROM UID_MARKS", soci::into(n);
    return;
  } catch (const soci::soci_error&) {
  }
  s << "CREATE TABLE UID_MARKS (TABLE_NAME VARCHAR(50) NOT NULL PRIMARY KEY, "
       "LAST_UID INTEGER NOT NULL)";
}

int32_t GiveNextUid(soci::session& s, const TTableDef& table) {
  bool found = false;
  const int32_t uid = CurrentMark(s, table, found) + 1;
  WriteMark(s, table, uid, found);
  return uid;
}

int32_t TGivenUids::Resolve(int32_t v) const {
  if (v >= 0) return v;
  const auto it = Placeholders.find(v);
  if (it == Placeholders.end())
    throw TEngineError("Изменения отклонены: номер " + std::to_string(v) +
                       " не выдан сервером в этом вызове");
  return it->second;
}

TGivenUids GiveUids(soci::session& s, const TTableDef& table, const TDataSet& changes) {
  TGivenUids out;
  out.ForChange.resize(changes.Changes.size());
  const int uid_field = changes.FieldIndex("UID");
  const int pid_field = changes.FieldIndex("PID");
  bool any_insert = false;
  for (const TChange& ch : changes.Changes) any_insert |= ch.Kind == TChangeKind::Insert;
  if (!any_insert) return out;

  bool found = false;
  const int32_t stored = CurrentMark(s, table, found);
  int32_t mark = stored;
  const std::string name(table.Name);
  for (size_t i = 0; i < changes.Changes.size(); ++i) {
    const TChange& ch = changes.Changes[i];
    if (ch.Kind != TChangeKind::Insert) continue;
    // A parent must exist before its child: only a placeholder given earlier counts.
    const int32_t pid = NumberOf(Cell(ch.NewRow, pid_field), "PID");
    if (pid < 0 && (!IsFolderTable(table) || !out.Placeholders.contains(pid)))
      throw TEngineError("Изменения отклонены: папка " + std::to_string(pid) +
                         " не создана раньше в этом вызове");
    const int32_t uid = NumberOf(Cell(ch.NewRow, uid_field), "UID");
    if (uid > 0) {
      // An older client that numbers rows itself: only a number never given is taken.
      if (uid <= mark)
        throw TEngineError("Изменения отклонены: номер " + std::to_string(uid) +
                           " в таблице " + name +
                           " уже выдавался. Оставьте UID пустым: сервер выдаст номер сам");
      mark = uid;
      out.ForChange[i] = uid;
      continue;
    }
    if (uid < 0 && out.Placeholders.contains(uid))
      throw TEngineError("Изменения отклонены: номер " + std::to_string(uid) +
                         " передан дважды");
    const int32_t given = ++mark;
    out.ForChange[i] = given;
    if (uid < 0) out.Placeholders.emplace(uid, given);
    out.Answer.push_back(TRecord{{"from", uid}, {"uid", given}});
  }
  if (mark != stored || !found) WriteMark(s, table, mark, found);
  return out;
}

}  // namespace talvenor::store
