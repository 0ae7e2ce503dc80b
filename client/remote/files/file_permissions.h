#pragma once
// What a peer may do with this machine's files: twelve permissions, each a pair of flags
// (ordinary users of the access list, super users), stored at the gateway under field names
// of their own. Six of those fields are kept negated ("No..."), so that a user record
// without any of them grants browsing, downloading and uploading and nothing else.

#include <array>
#include <string>

#include "common/value.h"

namespace talvenor::remote {

enum class TFilePermission : int {
  Browse,
  Download,
  Upload,
  UploadAnywhere,
  FileDelete,
  FileMove,
  FileRename,
  FolderCreate,
  FolderDelete,
  FolderMove,
  FolderRename,
  ShellExecute,
};
inline constexpr int kFilePermissionCount = 12;

struct TFilePermissionField {
  const char* Field;       // ordinary users
  const char* SuperField;  // super users
  bool Negated;            // stored as "No..."
  bool Default;
};

const TFilePermissionField& FieldOf(TFilePermission p);

class TFilePermissions {
 public:
  TFilePermissions();  // the defaults
  bool Get(TFilePermission p, bool super) const;
  void Set(TFilePermission p, bool super, bool on);
  void SetAll(bool on);
  // From a stored parameters record: a missing field reads as false (so "No..." grants).
  void Load(const TRecord& params);
  // The stored field and value of one flag.
  static std::string StoredField(TFilePermission p, bool super);
  static bool StoredValue(TFilePermission p, bool on);

 private:
  std::array<std::array<bool, 2>, kFilePermissionCount> flags_{};
};

}  // namespace talvenor::remote
