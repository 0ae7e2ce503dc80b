#pragma once
// The IB search window of the IB page: a text, the direction (down unless the user says
// otherwise) and "Найти далее". It stays open beside the page; each find is handed to the
// page, which searches its own copy of the IB table while the window is open.

#include <QDialog>

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace talvenor::client {

class TFindBaseDlg : public QDialog {
  Q_OBJECT

 public:
  explicit TFindBaseDlg(QWidget* parent = nullptr);

  QString Text() const;
  bool Down() const;

  QLineEdit* edtText = nullptr;
  QRadioButton* rbUp = nullptr;
  QRadioButton* rbDown = nullptr;
  QPushButton* btnFind = nullptr;

 signals:
  void opened();
  void findNext(QString text, bool down);

 protected:
  void showEvent(QShowEvent* e) override;
};

}  // namespace talvenor::client
