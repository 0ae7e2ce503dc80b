#pragma once
// What an item to send holds: a file, a folder with everything below it, or a mask in a
// folder ("/home/me/logs/*.log"). Every file becomes a row named relative to the item's
// folder; a folder whose files add up to nothing gets a row of its own so that the
// receiver makes it. Symbolic links are not followed (a folder's links are skipped) and
// names that cannot travel are skipped; both are listed for the user.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/datetime.h"

namespace talvenor::remote {

// Attribute bits of a row, as the protocol numbers them.
inline constexpr int32_t kAttrReadOnly = 0x01;
inline constexpr int32_t kAttrHidden = 0x02;
inline constexpr int32_t kAttrDirectory = 0x10;
inline constexpr int32_t kAttrArchive = 0x20;
inline constexpr int32_t kAttrLink = 0x400;

struct TScanRow {
  std::string Name;             // the row name on the wire
  std::filesystem::path Local;  // where it is here
  TDateTime Age;                // zero when unknown
  int32_t Attr = 0;
  int64_t Size = 0;
  bool Folder = false;
};

struct TScannedItem {
  std::string Name;              // the item name: the path's last part
  std::filesystem::path Folder;  // the folder it is in
  std::vector<TScanRow> Rows;
  int64_t Size = 0;
  std::vector<std::string> Skipped;  // local paths left out, with why
  bool TooMany = false;              // more rows than one item may carry
  bool Missing = false;              // nothing at that path
};

// Whether `name` is a mask ("*" or "?" in it).
bool IsMask(const std::string& name);

TScannedItem ScanItem(const std::filesystem::path& path);

// The attribute bits of a directory entry (lstat) named `name`.
int32_t AttrOf(const std::string& name, const struct ::stat& st, int dir_fd);

}  // namespace talvenor::remote
