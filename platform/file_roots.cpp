#include "platform/file_roots.h"

#include <mntent.h>
#include <sys/statvfs.h>

#include <cstdlib>
#include <set>

namespace talvenor::platform {

namespace fs = std::filesystem;

namespace {

bool PseudoFileSystem(const std::string& type) {
  static const std::set<std::string> pseudo = {
      "proc",     "sysfs",     "devtmpfs",   "devpts",     "cgroup",    "cgroup2",
      "securityfs", "pstore",  "debugfs",    "tracefs",    "mqueue",    "hugetlbfs",
      "configfs", "fusectl",   "bpf",        "autofs",     "binfmt_misc", "efivarfs",
      "rpc_pipefs", "nsfs",    "selinuxfs",  "fuse.gvfsd-fuse", "fuse.portal", "squashfs",
      "ramfs",    "overlay"};
  return pseudo.count(type) > 0;
}

bool Measure(TFileRoot& root) {
  struct statvfs st {};
  if (::statvfs(root.Path.c_str(), &st) != 0) return false;
  root.Size = uint64_t{st.f_blocks} * st.f_frsize;
  root.Free = uint64_t{st.f_bavail} * st.f_frsize;
  return true;
}

}  // namespace

TRootKind RootKindOf(const std::string& type, const fs::path& mount_point) {
  if (type == "nfs" || type == "nfs4" || type == "cifs" || type == "smb3" || type == "smbfs" ||
      type == "fuse.sshfs" || type == "9p" || type == "afs" || type == "ceph")
    return TRootKind::Remote;
  if (type == "iso9660" || type == "udf") return TRootKind::Optical;
  if (type == "tmpfs" || type == "ramfs") return TRootKind::Memory;
  const std::string mp = mount_point.string();
  if (mp.rfind("/media/", 0) == 0 || mp.rfind("/run/media/", 0) == 0 || mp.rfind("/mnt/", 0) == 0)
    return TRootKind::Removable;
  return TRootKind::Fixed;
}

uint64_t FreeBytes(const fs::path& path) {
  TFileRoot r;
  r.Path = path;
  return Measure(r) ? r.Free : 0;
}

std::vector<TFileRoot> FileRoots(const fs::path& mounts) {
  std::vector<TFileRoot> roots;
  std::set<std::string> seen;
  struct TMount {
    std::string Dir, Type;
  };
  std::vector<TMount> table;
  if (FILE* f = ::setmntent(mounts.c_str(), "re")) {
    while (const mntent* m = ::getmntent(f)) table.push_back({m->mnt_dir, m->mnt_type});
    ::endmntent(f);
  }
  auto type_of = [&](const fs::path& p) {
    // The mount holding `p`: the longest mount point that is a prefix of it.
    std::string best_type, best_dir;
    for (const TMount& m : table) {
      const std::string& d = m.Dir;
      const std::string s = p.string();
      const bool under = s == d || d == "/" || (s.rfind(d, 0) == 0 && s.size() > d.size() && s[d.size()] == '/');
      if (under && d.size() >= best_dir.size()) {
        best_dir = d;
        best_type = m.Type;
      }
    }
    return best_type;
  };
  auto add = [&](const fs::path& path, std::string label, const std::string& type) {
    if (!seen.insert(path.string()).second) return;
    TFileRoot r;
    r.Path = path;
    r.Label = std::move(label);
    r.Kind = RootKindOf(type, path);
    if (!Measure(r)) r.Kind = TRootKind::Missing;
    roots.push_back(std::move(r));
  };

  if (const char* home = std::getenv("HOME"); home && *home && fs::path(home).is_absolute())
    add(fs::path(home).lexically_normal(), "Домашняя папка", type_of(home));
  add("/", "/", type_of("/"));
  for (const TMount& m : table) {
    if (PseudoFileSystem(m.Type) || m.Dir == "/") continue;
    // Memory file systems only where users keep files, not the system's run folders.
    if ((m.Type == "tmpfs") && m.Dir != "/tmp" && m.Dir.rfind("/media/", 0) != 0) continue;
    if (m.Dir.rfind("/snap/", 0) == 0 || m.Dir.rfind("/boot", 0) == 0) continue;
    add(m.Dir, fs::path(m.Dir).filename().string(), m.Type);
  }
  return roots;
}

}  // namespace talvenor::platform
