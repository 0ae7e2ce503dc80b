#include "client/admin/core/base_search.h"

#include "common/text.h"

namespace talvenor::client::admin {

namespace {

bool Holds(const TRow& row, int column, const std::string& needle) {
  if (column < 0 || row[static_cast<size_t>(column)].IsNull()) return false;
  return LowerCase(row[static_cast<size_t>(column)].AsText()).find(needle) != std::string::npos;
}

}  // namespace

void TBaseSearch::Start(TDataSet bases) {
  bases_ = std::move(bases);
  started_ = true;
  text_.clear();
  row_ = 0;
}

void TBaseSearch::Stop() {
  bases_ = TDataSet();
  started_ = false;
  text_.clear();
}

std::optional<TFoundBase> TBaseSearch::Next(std::string_view text, bool down) {
  const std::string needle = LowerCase(text);
  if (needle.empty()) return std::nullopt;
  const int rows = static_cast<int>(bases_.Rows.size());
  if (needle != text_) {
    text_ = needle;
    row_ = down ? 0 : rows - 1;
  }
  // Older servers send no comment column: those IBs are found by name alone.
  const int uid = bases_.FieldIndex("UID"), pid = bases_.FieldIndex("PID"),
            caption = bases_.FieldIndex("CAPTION"), comment = bases_.FieldIndex("comment");
  if (uid >= 0 && pid >= 0) {
    for (int r = row_; r >= 0 && r < rows; r += down ? 1 : -1) {
      const TRow& row = bases_.Rows[static_cast<size_t>(r)];
      if (!Holds(row, caption, needle) && !Holds(row, comment, needle)) continue;
      row_ = down ? r + 1 : r - 1;
      return TFoundBase{row[static_cast<size_t>(uid)].AsInteger(),
                        row[static_cast<size_t>(pid)].AsInteger()};
    }
  }
  text_.clear();
  return std::nullopt;
}

}  // namespace talvenor::client::admin
