#pragma once
// What an administrator's file browser does on this machine: list the roots and folders,
// make a folder, rename within a folder, move, delete into the trash and start a file.
// Each returns "" or why it failed; nothing goes through a shell.

#include <string>

#include "common/value.h"

namespace talvenor::remote {

// The roots (platform/file_roots.h) as listing rows: "drive" (the path), "size", "free",
// "type", "label".
TDataSet ListRoots();
// The entries of an absolute folder matching `mask` (all without one): "file", "age",
// "attr", and "size" for files. At most fmsg::kMaxListEntries rows; `cut` counts the rest.
TDataSet ListFolder(const std::string& folder, const std::string& mask, std::string& error,
                    int64_t& cut);

std::string MakeFolder(const std::string& path);
// `new_path` must be in the same folder as `path`.
std::string RenameEntry(const std::string& path, const std::string& new_path);
std::string MoveEntry(const std::string& path, const std::string& new_path);
std::string TrashEntry(const std::string& path);
// A program file (executable) starts with the arguments split from `params`, in its
// folder; anything else opens with the desktop's opener for its type.
std::string RunEntry(const std::string& path, const std::string& params);

// Splits a parameter line into arguments: blanks separate, double quotes group, a
// backslash before a quote or a backslash takes it literally.
std::vector<std::string> SplitParams(const std::string& params);

}  // namespace talvenor::remote
