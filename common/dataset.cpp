#include <algorithm>

#include "common/text.h"
#include "common/value.h"

namespace talvenor {

void TDataSet::AddField(std::string name, TValueKind type, int32_t size, bool required) {
  Fields.push_back({std::move(name), type, size, required});
  for (auto& r : Rows) r.resize(Fields.size());
}

int TDataSet::FieldIndex(std::string_view name) const {
  for (size_t i = 0; i < Fields.size(); ++i)
    if (SameText(Fields[i].Name, name)) return static_cast<int>(i);
  return -1;
}

size_t TDataSet::CheckRow(size_t row) const {
  if (row >= Rows.size()) throw TValueError("row " + std::to_string(row) + " is out of range");
  return row;
}

const TValue& TDataSet::Cell(size_t row, std::string_view field) const {
  const int f = FieldIndex(field);
  if (f < 0) throw TValueError("no field " + std::string(field));
  return Rows[CheckRow(row)][static_cast<size_t>(f)];
}

size_t TDataSet::Append(TRow row) {
  Fit(row);
  if (TrackChanges) Changes.push_back({TChangeKind::Insert, {}, row});
  Rows.push_back(std::move(row));
  return Rows.size() - 1;
}

void TDataSet::Update(size_t row, TRow new_row) {
  Fit(new_row);
  TRow& cur = Rows[CheckRow(row)];
  if (cur == new_row) return;
  if (TrackChanges) Changes.push_back({TChangeKind::Update, cur, new_row});
  cur = std::move(new_row);
}

void TDataSet::SetCell(size_t row, std::string_view field, TValue v) {
  const int f = FieldIndex(field);
  if (f < 0) throw TValueError("no field " + std::string(field));
  TRow updated = Rows[CheckRow(row)];
  updated[static_cast<size_t>(f)] = std::move(v);
  Update(row, std::move(updated));
}

void TDataSet::Delete(size_t row) {
  CheckRow(row);
  if (TrackChanges) Changes.push_back({TChangeKind::Delete, std::move(Rows[row]), {}});
  Rows.erase(Rows.begin() + static_cast<std::ptrdiff_t>(row));
}

TDataSet TDataSet::ChangeSet() const {
  TDataSet cs;
  cs.Fields = Fields;
  cs.Changes = Changes;
  return cs;
}

void TDataSet::ApplyChanges(const TDataSet& changes) {
  // Where each of the change set's columns lives here; a column we do not have is ignored.
  std::vector<int> map(changes.Fields.size());
  for (size_t i = 0; i < changes.Fields.size(); ++i) map[i] = FieldIndex(changes.Fields[i].Name);

  auto to_local = [&](const TRow& src) {
    TRow row(Fields.size());
    for (size_t i = 0; i < src.size() && i < map.size(); ++i)
      if (map[i] >= 0) row[static_cast<size_t>(map[i])] = src[i];
    return row;
  };
  // A row matches when every column the change set carries is equal.
  auto find = [&](const TRow& old) {
    for (size_t r = 0; r < Rows.size(); ++r) {
      bool same = true;
      for (size_t i = 0; same && i < old.size() && i < map.size(); ++i)
        if (map[i] >= 0 && !(Rows[r][static_cast<size_t>(map[i])] == old[i])) same = false;
      if (same) return r;
    }
    throw TValueError("the row to change is not in the data set");
  };

  for (const TChange& c : changes.Changes) {
    switch (c.Kind) {
      case TChangeKind::Insert: Append(to_local(c.NewRow)); break;
      case TChangeKind::Update: {
        const size_t r = find(c.OldRow);
        TRow updated = Rows[r];
        for (size_t i = 0; i < c.NewRow.size() && i < map.size(); ++i)
          if (map[i] >= 0) updated[static_cast<size_t>(map[i])] = c.NewRow[i];
        Update(r, std::move(updated));
        break;
      }
      case TChangeKind::Delete: Delete(find(c.OldRow)); break;
    }
  }
}

}  // namespace talvenor
