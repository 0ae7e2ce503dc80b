#pragma once
// The rows of a "GetAudit" answer for a table view: the data set is kept as it came and
// each cell is made into text only when the view paints it, so ten thousand rows cost no
// more than the answer itself and swapping them in takes no time on the UI thread.

#include <QAbstractTableModel>

#include "common/value.h"

namespace talvenor::client {

class TAuditModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  using QAbstractTableModel::QAbstractTableModel;

  // Replaces the rows (UID, CREATED, ACTOR, KIND, TARGET, DETAILS, SECONDS).
  void SetRows(TDataSet rows);
  const TDataSet& Rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  TDataSet rows_;
  int fields_[6] = {-1, -1, -1, -1, -1, -1};  // the shown columns' fields in rows_
};

}  // namespace talvenor::client
