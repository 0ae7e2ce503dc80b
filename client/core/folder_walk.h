#pragma once
// Walks of a folder table (UID, PID): what a folder deletion sends, and which IBs a
// "show/hide the folder" changes. The caller holds the tables' lock.

#include <cstdint>
#include <vector>

#include "common/value.h"

namespace talvenor::client {

// `root` and every folder below it, breadth first: the folder, its children, their children.
// A folder reached twice (a cycle in the table) is listed once.
std::vector<int32_t> CollectFolders(const TDataSet& folders, int32_t root);

// The IBs of `bases` that lie directly in `root` or a folder below it and whose SHOWING
// differs from `show`.
std::vector<int32_t> BasesToShowHide(const TDataSet& folders, const TDataSet& bases, int32_t root,
                                     bool show);

}  // namespace talvenor::client
