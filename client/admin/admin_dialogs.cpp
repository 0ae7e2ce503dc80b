#include "client/admin/admin_dialogs.h"

#include <QApplication>

#include "client/admin/base_edit_dialog.h"
#include "client/admin/fr_bases.h"
#include "client/admin/fr_users.h"
#include "client/admin/group_add_dialog.h"
#include "client/admin/import_bases_dialog.h"
#include "client/admin/import_users_dialog.h"
#include "client/admin/user_edit_dialog.h"

namespace talvenor::client {

namespace {

void GroupAdd(TDM& hub) {
  TfrmGroupAddBasesUsers dlg(hub, QApplication::activeWindow());
  dlg.exec();
}

}  // namespace

void SetBaseDialogs(TBasesPageHooks& hooks, TDM& hub) {
  hooks.EditBase = [&hub](QWidget* parent, int32_t uid, int32_t folder) {
    TfrmBaseEdit dlg(hub, parent);
    dlg.setWindowTitle(uid < 0 ? QStringLiteral("Добавление записи") : QStringLiteral("Изменение записи"));
    dlg.UID = uid;
    dlg.PID = folder;
    dlg.LoadData();
    return dlg.exec() == QDialog::Accepted;
  };
  hooks.GroupAddBases = [&hub] { GroupAdd(hub); };
  hooks.ImportBases = [&hub](const std::string& caption, int32_t folder) {
    TfrmImportBases dlg(hub, caption, folder, QApplication::activeWindow());
    dlg.exec();
  };
}

void SetUserDialogs(TUsersPageHooks& hooks, TDM& hub) {
  hooks.EditUser = [&hub](int32_t uid, int32_t folder) {
    TfrmUserEdit dlg(hub, QApplication::activeWindow());
    dlg.setWindowTitle(uid < 0 ? QStringLiteral("Добавление пользователя")
                               : QStringLiteral("Изменение пользователя"));
    dlg.Add = uid < 0;
    dlg.UID = uid;
    dlg.PID = folder;
    dlg.LoadData();
    dlg.exec();
  };
  hooks.GroupAddBases = [&hub] { GroupAdd(hub); };
  hooks.ImportUsers = [&hub](int32_t folder) {
    TfrmImportUsers dlg(hub, folder, QApplication::activeWindow());
    return dlg.exec() == QDialog::Accepted;
  };
}

}  // namespace talvenor::client
