#pragma once
// The rules of the administration screens about folders, without any widget: where a folder
// may be dropped, and which folder holds the administrator's own account.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/value.h"

namespace talvenor::client::admin {

enum class TFolderDrop {
  Allowed,
  Root,           // the root folder stays where it is
  IntoItself,     // onto the folder itself or a folder below it
  SameParent,     // onto the folder it is in already
};

// Whether the folder `dragged` of `folders` (UID, PID) may move into `target` (0: the root).
TFolderDrop FolderDrop(const TDataSet& folders, int32_t dragged, int32_t target);

// Whether deleting `folder` (with every folder below it) would take the account `own_login`
// of `users` with it. `folder` 0 is the root, which is never deleted.
bool FolderHoldsUser(const TDataSet& folders, const TDataSet& users, int32_t folder,
                     std::string_view own_login);

// The edits of a folder table (UID, PID, CAPTION) that both administration pages make; each is
// logged for the server. A new folder in `parent` with a placeholder UID, which it returns.
int32_t AppendFolder(TDataSet& folders, int32_t parent, const std::string& caption);
// False when there is no folder `uid`.
bool RenameFolder(TDataSet& folders, int32_t uid, const std::string& caption);
// Moves `uid` into `parent` where FolderDrop allows it; false otherwise.
bool MoveFolder(TDataSet& folders, int32_t uid, int32_t parent);

}  // namespace talvenor::client::admin
