#pragma once
// The window "Журнал действий": the server's audit trail for a period, filtered by who,
// whom and kind, in a table view, and exported to CSV. Opened from both administration
// pages; what a reader sees is what the server lets that reader see (an IB administrator
// only the rows about IBs).
//
// The answer arrives decoded on the UI thread and is swapped into the model whole; the CSV
// is written on a pool thread from a copy of the rows.

#include <QWidget>

#include <functional>
#include <string>

#include "common/value.h"

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace talvenor::client {

class TAuditModel;
class TDM;

class TfrmAudit : public QWidget {
  Q_OBJECT

 public:
  // Sends "GetAudit" with the given fields; `done` gets the answer or the error's text.
  using TFetch = std::function<void(
      TRecord fields, std::function<void(const TValue& answer, const std::string& error)> done)>;

  explicit TfrmAudit(TFetch fetch, QWidget* parent = nullptr);
  ~TfrmAudit() override;

  // Asks for the rows the filters describe (the "Показать" button).
  void Refresh();
  // The fields "GetAudit" gets for the current filters.
  TRecord Request() const;
  // Writes the shown rows as CSV to `path`; false with the reason in `error`.
  static bool WriteCsv(const TDataSet& rows, const QString& path, QString& error);

  const TAuditModel& Model() const { return *model_; }
  QLabel* Status() const { return status_; }
  QDateTimeEdit* From() const { return from_; }
  QDateTimeEdit* To() const { return to_; }
  QLineEdit* Actor() const { return actor_; }
  QLineEdit* Target() const { return target_; }
  QComboBox* Kind() const { return kind_; }

 private:
  void Export();
  void Answered(const TValue& answer, const std::string& error);

  TFetch fetch_;
  TAuditModel* model_ = nullptr;
  QDateTimeEdit* from_ = nullptr;
  QDateTimeEdit* to_ = nullptr;
  QLineEdit* actor_ = nullptr;
  QLineEdit* target_ = nullptr;
  QComboBox* kind_ = nullptr;
  QPushButton* show_ = nullptr;
  QPushButton* export_ = nullptr;
  QTableView* view_ = nullptr;
  QLabel* status_ = nullptr;
  // Answers of an earlier request that come after a newer one are dropped.
  int request_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Opens a new window over `hub`'s "GetAudit", already asking for the last week.
TfrmAudit* OpenAuditWindow(TDM& hub, QWidget* parent);

}  // namespace talvenor::client
