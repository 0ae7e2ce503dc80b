#pragma once
// The directory import window (`TfrmImportUsers`): the company directory as a tree with
// check boxes, containers loaded when first opened (or selected) on the directory's own
// thread, and the checked people written as users of one folder in one change set. Where
// the directory is comes from ldap.conf or DNS unless typed; the password typed for a
// simple sign-in lives only as long as the window. GUI thread.

#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/admin/core/user_import.h"
#include "client/admin/directory/directory_entry.h"
#include "client/admin/directory/ldap_session.h"
#include "client/core/ui_executor.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace talvenor::client {

namespace directory {
class TDirectoryWorker;
}

class TDM;

class TfrmImportUsers : public QDialog {
  Q_OBJECT

 public:
  TfrmImportUsers(TDM& hub, int32_t folder, QWidget* parent = nullptr);
  ~TfrmImportUsers() override;

  int32_t PID = 0;

  // "Обновить": signs in when needed, lists the forest's domains and the root's content.
  void Fill();
  // Loads the content of a container node once; a node loaded or loading is left alone.
  void addobjects2(QTreeWidgetItem* node);
  // The checked people in tree order.
  std::vector<directory::TDirectoryEntry> Chosen() const;
  // "Импорт": the checked people as users of the folder, sent as one change set. False
  // (and the window stays) when nobody is checked.
  bool Import();
  // What the last import did, as the closing summary shows it.
  const admin::TUserImportSummary& Summary() const { return summary_; }
  // Loads still under way.
  int Pending() const { return pending_; }

  QLabel* lblGroupAdd = nullptr;
  QLineEdit* edtServer = nullptr;
  QLineEdit* edtUser = nullptr;
  QLineEdit* edtPassword = nullptr;
  QComboBox* cbLoginFrom = nullptr;
  QTreeWidget* Tree = nullptr;
  QLabel* lblStatus = nullptr;
  QProgressBar* Busy = nullptr;
  QPushButton* btnRefresh = nullptr;
  QPushButton* btnImport = nullptr;

 signals:
  // A fill or a container's load ended; `error` is what the window shows (empty: none).
  void filled(QString error);
  void loaded(QString dn, QString error);
  // The import was written; `summary` is the closing summary's text.
  void imported(QString summary);

 public slots:
  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  directory::TBindSettings Settings() const;
  QTreeWidgetItem* AddEntries(QTreeWidgetItem* parent, std::vector<directory::TDirectoryEntry> entries);
  // A check box changed: the same state for what is loaded below, and the containers above
  // checked, unchecked or partly so by their checkable content.
  void OnCheckChanged(QTreeWidgetItem* item);
  void ShowStatus(const QString& text, bool error);
  void BusyChanged(int delta);
  void PlaceEmptyText();

  TDM& hub_;
  TUiExecutor ui_;
  std::unique_ptr<directory::TDirectoryWorker> worker_;
  std::vector<directory::TDirectoryEntry> entries_;
  std::string base_;  // ldap.conf's BASE, for a directory that hides its root entry
  admin::TUserImportSummary summary_;
  QLabel* empty_ = nullptr;
  int pending_ = 0;
  bool propagating_ = false;
  uint64_t generation_ = 0;  // a fill drops the loads of the tree before it
};

}  // namespace talvenor::client
