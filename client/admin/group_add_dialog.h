#pragma once
// The group assignment window (`TfrmGroupAddBasesUsers`): every IB and every user side by
// side with check boxes; the ticked IBs go to every ticked user in one server call. A folder
// ticks everything below it. GUI thread.

#include <QDialog>

#include <cstdint>
#include <vector>

class QPushButton;
class QSplitter;
class QTreeWidget;

namespace talvenor::client {

class TDM;

class TfrmGroupAddBasesUsers : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmGroupAddBasesUsers(TDM& hub, QWidget* parent = nullptr);

  // The fully ticked IBs and users (no folders), in tree order.
  std::vector<int32_t> CheckedBases() const;
  std::vector<int32_t> CheckedUsers() const;
  // "Добавить": false (with the error shown) when nothing would be assigned; else the call
  // goes and the window closes without waiting for the answer.
  bool AddChecked();

  QTreeWidget* tvBases = nullptr;
  QTreeWidget* tvUsers = nullptr;
  QPushButton* btnAdd = nullptr;

 public slots:
  void accept() override;

 protected:
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void ShareWidth();

  TDM& hub_;
  QSplitter* split_ = nullptr;
};

}  // namespace talvenor::client
