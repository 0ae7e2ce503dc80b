#include "client/admin/core/folder_rules.h"

#include <algorithm>

#include "client/admin/core/table_rows.h"
#include "client/core/folder_walk.h"
#include "client/core/given_uids.h"
#include "common/text.h"

namespace talvenor::client::admin {

namespace {

bool Below(const TDataSet& folders, int32_t folder, int32_t root) {
  const std::vector<int32_t> all = CollectFolders(folders, root);
  return std::find(all.begin(), all.end(), folder) != all.end();
}

int32_t ParentOf(const TDataSet& folders, int32_t folder) {
  const int uid = folders.FieldIndex("UID"), pid = folders.FieldIndex("PID");
  for (const TRow& row : folders.Rows)
    if (uid >= 0 && pid >= 0 && row[uid].AsInteger() == folder) return row[pid].AsInteger();
  return 0;
}

}  // namespace

TFolderDrop FolderDrop(const TDataSet& folders, int32_t dragged, int32_t target) {
  if (dragged == 0) return TFolderDrop::Root;
  if (Below(folders, target, dragged)) return TFolderDrop::IntoItself;
  if (ParentOf(folders, dragged) == target) return TFolderDrop::SameParent;
  return TFolderDrop::Allowed;
}

bool FolderHoldsUser(const TDataSet& folders, const TDataSet& users, int32_t folder,
                     std::string_view own_login) {
  if (folder == 0) return false;
  const int login = users.FieldIndex("LOGIN"), pid = users.FieldIndex("PID");
  if (login < 0 || pid < 0) return false;
  for (const TRow& row : users.Rows) {
    if (!SameText(row[login].AsText(), own_login)) continue;
    return Below(folders, row[pid].AsInteger(), folder);
  }
  return false;
}

int32_t AppendFolder(TDataSet& folders, int32_t parent, const std::string& caption) {
  const int32_t placeholder = NextPlaceholder(folders);
  TRow row(folders.Fields.size());
  const auto set = [&](const char* f, TValue v) {
    if (const int i = folders.FieldIndex(f); i >= 0) row[static_cast<size_t>(i)] = std::move(v);
  };
  set("UID", placeholder);
  set("PID", parent);
  set("CAPTION", caption);
  folders.Append(std::move(row));
  return placeholder;
}

bool RenameFolder(TDataSet& folders, int32_t uid, const std::string& caption) {
  const std::optional<size_t> row = RowOfUid(folders, uid);
  if (!row) return false;
  folders.SetCell(*row, "CAPTION", caption);
  return true;
}

bool MoveFolder(TDataSet& folders, int32_t uid, int32_t parent) {
  if (FolderDrop(folders, uid, parent) != TFolderDrop::Allowed) return false;
  const std::optional<size_t> row = RowOfUid(folders, uid);
  if (!row) return false;
  folders.SetCell(*row, "PID", parent);
  return true;
}

}  // namespace talvenor::client::admin
