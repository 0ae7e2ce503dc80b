#pragma once
// Where a remote file browser starts on this machine: the user's home folder, the root of
// the file system and every mounted file system that holds files (pseudo file systems such
// as proc, sysfs or cgroup are left out), with capacity and free space.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace talvenor::platform {

// Kinds of a root, numbered as the file list shows them.
enum class TRootKind : int {
  Unknown = 0,
  Missing = 1,
  Removable = 2,
  Fixed = 3,
  Remote = 4,
  Optical = 5,
  Memory = 6,
};

struct TFileRoot {
  std::filesystem::path Path;
  std::string Label;
  TRootKind Kind = TRootKind::Unknown;
  uint64_t Size = 0;
  uint64_t Free = 0;  // what this user may still write
};

// The home folder first, then "/", then the other mounts in the order of the mount table.
// `mounts`: the mount table to read (/proc/self/mounts).
std::vector<TFileRoot> FileRoots(const std::filesystem::path& mounts = "/proc/self/mounts");

// The kind of a file system by its type in the mount table and its mount point.
TRootKind RootKindOf(const std::string& fs_type, const std::filesystem::path& mount_point);

// Bytes this user may still write on the file system holding `path`; 0 when unknown.
uint64_t FreeBytes(const std::filesystem::path& path);

}  // namespace talvenor::platform
