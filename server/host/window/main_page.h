#pragma once
// The page "Основное" of the settings window: the store, how the server runs, the service
// and the start and stop buttons. The controls carry the window's own names (object names
// too), so that the window and its tests find them by name.

#include <QWidget>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QToolButton;

namespace talvenor {

class TMainPage : public QWidget {
 public:
  explicit TMainPage(QWidget* parent = nullptr);

  // Pages of DBOptions, in the order of the items of cmbBDType.
  enum { kSQLitePage = 0, kMSSQLPage = 1, kPostgresPage = 2 };
  // Ids of the RunType buttons, the values of the setting.
  enum { kAsApplication = 0, kAsService = 1 };

  QGroupBox* grpSettings;
  QComboBox* cmbBDType;
  QPushButton* btnCreateDataBase;
  QStackedWidget* DBOptions;
  QLineEdit* SQLiteDatabase;
  QToolButton* btnSQLiteBrowse;
  QLineEdit* MSSQLServer;
  QLineEdit* MSSQLDB;
  QLineEdit* MSSQLUserName;
  QLineEdit* MSSQLPassword;
  QLineEdit* PGServer;
  QLineEdit* PGDB;
  QLineEdit* PGUserName;
  QLineEdit* PGPassword;
  QComboBox* PGSslMode;
  QGroupBox* gbRuning;
  QButtonGroup* RunType;
  QRadioButton* rbAsApplication;
  QRadioButton* rbAsService;
  QPushButton* btnServiceInstall;
  QPushButton* btnServiceDeInstall;
  QLabel* svcStatus;
  QPushButton* btnStart;
  QPushButton* btnStop;
  QLabel* sWebLabel1;

 private:
  QWidget* MakeSQLitePage();
  QWidget* MakeMSSQLPage();
  QWidget* MakePostgresPage();
};

}  // namespace talvenor
