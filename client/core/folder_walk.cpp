#include "client/core/folder_walk.h"

#include <unordered_map>
#include <unordered_set>

namespace talvenor::client {

std::vector<int32_t> CollectFolders(const TDataSet& folders, int32_t root) {
  const int uid = folders.FieldIndex("UID");
  const int pid = folders.FieldIndex("PID");
  std::unordered_map<int32_t, std::vector<int32_t>> children;  // in table order
  if (uid >= 0 && pid >= 0)
    for (const TRow& r : folders.Rows)
      children[r[static_cast<size_t>(pid)].AsInteger()].push_back(
          r[static_cast<size_t>(uid)].AsInteger());
  std::vector<int32_t> out{root};
  std::unordered_set<int32_t> seen{root};
  for (size_t i = 0; i < out.size(); ++i) {
    auto it = children.find(out[i]);
    if (it == children.end()) continue;
    for (int32_t child : it->second)
      if (seen.insert(child).second) out.push_back(child);
  }
  return out;
}

std::vector<int32_t> BasesToShowHide(const TDataSet& folders, const TDataSet& bases, int32_t root,
                                     bool show) {
  const std::vector<int32_t> list = CollectFolders(folders, root);
  const std::unordered_set<int32_t> in(list.begin(), list.end());
  const int uid = bases.FieldIndex("UID");
  const int pid = bases.FieldIndex("PID");
  const int showing = bases.FieldIndex("SHOWING");
  std::vector<int32_t> out;
  if (uid < 0 || pid < 0 || showing < 0) return out;
  for (const TRow& r : bases.Rows)
    if (in.count(r[static_cast<size_t>(pid)].AsInteger()) &&
        r[static_cast<size_t>(showing)].AsBoolean() != show)
      out.push_back(r[static_cast<size_t>(uid)].AsInteger());
  return out;
}

}  // namespace talvenor::client
