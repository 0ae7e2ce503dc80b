#include "client/remote/files/file_permissions.h"

namespace talvenor::remote {

namespace {

constexpr TFilePermissionField kFields[kFilePermissionCount] = {
    {"NoBrowseFiles", "NoSuperBrowseFiles", true, true},
    {"NoDownloadFiles", "NoSuperDownloadFiles", true, true},
    {"NoUploadFiles", "NoSuperUploadFiles", true, true},
    {"UploadAnywhere", "SuperUploadAnywhere", false, false},
    {"FileDelete", "SuperFileDelete", false, false},
    {"FileMove", "SuperFileMove", false, false},
    {"FileRename", "SuperFileRename", false, false},
    {"FolderCreate", "SuperFolderCreate", false, false},
    {"FolderDelete", "SuperFolderDelete", false, false},
    {"FolderMove", "SuperFolderMove", false, false},
    {"FolderRename", "SuperFolderRename", false, false},
    {"ShellExecute", "SuperShellExecute", false, false},
};

}  // namespace

const TFilePermissionField& FieldOf(TFilePermission p) {
  return kFields[static_cast<int>(p)];
}

TFilePermissions::TFilePermissions() {
  for (int i = 0; i < kFilePermissionCount; ++i) flags_[i] = {kFields[i].Default, kFields[i].Default};
}

bool TFilePermissions::Get(TFilePermission p, bool super) const {
  return flags_[static_cast<int>(p)][super ? 1 : 0];
}

void TFilePermissions::Set(TFilePermission p, bool super, bool on) {
  flags_[static_cast<int>(p)][super ? 1 : 0] = on;
}

void TFilePermissions::SetAll(bool on) {
  for (auto& pair : flags_) pair = {on, on};
}

void TFilePermissions::Load(const TRecord& params) {
  for (int i = 0; i < kFilePermissionCount; ++i) {
    for (int super = 0; super < 2; ++super) {
      const TValue& v = params.Get(super ? kFields[i].SuperField : kFields[i].Field);
      bool stored = false;
      try {
        stored = v.AsBoolean();
      } catch (const TValueError&) {
      }
      flags_[i][super] = kFields[i].Negated ? !stored : stored;
    }
  }
}

std::string TFilePermissions::StoredField(TFilePermission p, bool super) {
  return super ? FieldOf(p).SuperField : FieldOf(p).Field;
}

bool TFilePermissions::StoredValue(TFilePermission p, bool on) {
  return FieldOf(p).Negated ? !on : on;
}

}  // namespace talvenor::remote
