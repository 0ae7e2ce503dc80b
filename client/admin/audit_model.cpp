#include "client/admin/audit_model.h"

#include "common/audit_csv.h"

namespace talvenor::client {

namespace {

// Shown in this order: time, who, kind, whom, seconds, details (the longest last).
constexpr const char* kFields[6] = {"CREATED", "ACTOR", "KIND", "TARGET", "SECONDS", "DETAILS"};
constexpr const char* kHeadings[6] = {"Время", "Кто", "Действие", "Над кем / чем", "Секунд",
                                      "Подробности"};

}  // namespace

void TAuditModel::SetRows(TDataSet rows) {
  beginResetModel();
  rows_ = std::move(rows);
  for (int i = 0; i < 6; ++i) fields_[i] = rows_.FieldIndex(kFields[i]);
  endResetModel();
}

int TAuditModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.RowCount());
}

int TAuditModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 6;
}

QVariant TAuditModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= 6) return {};
  const int f = fields_[index.column()];
  const TRow& row = rows_.Rows[static_cast<size_t>(index.row())];
  if (f < 0 || static_cast<size_t>(f) >= row.size()) return {};
  if (role == Qt::TextAlignmentRole && index.column() == 4)
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  std::string text = AuditCellText(row[static_cast<size_t>(f)]);
  // The time to the second is enough on screen; the export keeps the milliseconds.
  if (index.column() == 0 && text.size() > 19 && role == Qt::DisplayRole) text.resize(19);
  return QString::fromStdString(text);
}

QVariant TAuditModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= 6)
    return {};
  return QString::fromUtf8(kHeadings[section]);
}

}  // namespace talvenor::client
