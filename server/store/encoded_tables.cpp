#include "server/store/encoded_tables.h"

#include <soci/soci.h>

#include <algorithm>

#include "common/codec.h"
#include "server/store/data_sets.h"
#include "server/store/db_pool.h"

namespace talvenor::store {

namespace {

constexpr size_t kMaxPatches = 4096;
// Rows of the users table encoded (and deflated) together: about 50 KB.
constexpr size_t kRowGroup = 512;

TDataSet BuildShared(TSharedTable table, soci::session& s) {
  switch (table) {
    case TSharedTable::Users: return BuildUsers(s);
    case TSharedTable::UserFolders: return BuildUserFolders(s);
    case TSharedTable::Bases: return BuildBases(s);
    case TSharedTable::BaseFolders: return BuildBaseFolders(s);
    case TSharedTable::Assignments: return BuildAssignments(s);
  }
  throw std::logic_error("unknown shared table");
}

}  // namespace

std::string_view SharedTableName(TSharedTable table) {
  switch (table) {
    case TSharedTable::Users: return "USERS";
    case TSharedTable::UserFolders: return "GROUPS_USERS";
    case TSharedTable::Bases: return "BASES";
    case TSharedTable::BaseFolders: return "GROUPS_BASES";
    case TSharedTable::Assignments: return "USERS_BASES";
  }
  return {};
}

TEncodedTables::TEncodedTables(TDBPool& pool)
    : pool_(pool), exact_times_(pool.Type() == dbtSQLite || pool.Type() == dbtPostgreSQL) {}

net::TEncodedParts TEncodedTables::Get(TSharedTable table, soci::session* s) {
  TSlot& slot = SlotOf(table);
  {
    std::lock_guard lock(mu_);
    if (slot.Parts) return *slot.Parts;
  }
  std::lock_guard build(slot.BuildMu);
  if (s) return Build(table, slot, *s);
  TDBConnection c(pool_);
  return Build(table, slot, *c);
}

net::TEncodedParts TEncodedTables::Build(TSharedTable table, TSlot& slot, soci::session& s) {
  uint64_t version = 0, read_version = 0;
  bool read = true;
  std::vector<std::pair<int32_t, TDateTime>> patches;
  {
    std::lock_guard lock(mu_);
    if (slot.Parts) return *slot.Parts;  // built while this caller waited
    version = slot.Version;
    read_version = slot.ReadVersion;
    read = !slot.RowsCurrent;
    patches.swap(slot.Patches);
  }
  const bool keep_rows = table == TSharedTable::Users && exact_times_;
  net::TEncodedParts parts;
  try {
    if (keep_rows)
      parts = EncodeKeptUsers(slot, s, read, patches);
    else
      parts.push_back(net::MakeEncodedPart(Encode(TValue(BuildShared(table, s)))));
  } catch (...) {
    std::lock_guard lock(mu_);
    slot.RowsCurrent = false;  // the kept rows may be half patched
    throw;
  }
  std::lock_guard lock(mu_);
  // Rows read (or patched) before a change that needs them read again are not the store's.
  if (keep_rows && slot.ReadVersion == read_version) slot.RowsCurrent = true;
  if (slot.Version == version) slot.Parts = parts;
  return parts;
}

net::TEncodedParts TEncodedTables::EncodeKeptUsers(
    TSlot& slot, soci::session& s, bool read,
    const std::vector<std::pair<int32_t, TDateTime>>& patches) {
  if (read || !slot.Rows) {
    slot.Rows.reset();
    slot.RowOfUID.clear();
    TValue rows(BuildUsers(s));
    const TDataSet& ds = rows.AsDataSet();
    const int uid = ds.FieldIndex("UID");
    for (size_t r = 0; r < ds.Rows.size(); ++r)
      slot.RowOfUID.emplace(ds.Rows[r][static_cast<size_t>(uid)].AsInteger(), r);
    slot.Groups.assign((ds.Rows.size() + kRowGroup - 1) / kRowGroup, nullptr);
    slot.Rows = std::move(rows);
  }
  TDataSet& ds = slot.Rows->AsDataSet();
  const int last_enter = ds.FieldIndex("LAST_ENTER");
  for (const auto& [uid, when] : patches) {
    const auto it = slot.RowOfUID.find(uid);
    if (it == slot.RowOfUID.end()) continue;
    ds.Rows[it->second][static_cast<size_t>(last_enter)] = when;
    slot.Groups[it->second / kRowGroup].reset();
  }
  size_t rows_bytes = 0;
  for (size_t g = 0; g < slot.Groups.size(); ++g) {
    if (!slot.Groups[g]) {
      std::string bytes;
      const size_t end = std::min(ds.Rows.size(), (g + 1) * kRowGroup);
      for (size_t r = g * kRowGroup; r < end; ++r) EncodeRow(bytes, ds.Rows[r]);
      slot.Groups[g] = net::MakeEncodedPart(std::move(bytes));
    }
    rows_bytes += slot.Groups[g]->Plain().size();
  }
  std::string head, tail;
  EncodeDataSetHead(head, ds.Fields, ds.Rows.size(), rows_bytes);
  EncodeDataSetTail(tail);
  net::TEncodedParts parts;
  parts.reserve(slot.Groups.size() + 2);
  parts.push_back(net::MakeEncodedPart(std::move(head)));
  parts.insert(parts.end(), slot.Groups.begin(), slot.Groups.end());
  parts.push_back(net::MakeEncodedPart(std::move(tail)));
  return parts;
}

void TEncodedTables::Changed(TSharedTable table) {
  // Assignments go with their users and IBs: the store deletes and renumbers them along.
  if (table == TSharedTable::Users || table == TSharedTable::Bases)
    Changed(TSharedTable::Assignments);
  TSlot& slot = SlotOf(table);
  std::optional<net::TEncodedParts> old;
  std::lock_guard lock(mu_);
  old.swap(slot.Parts);
  ++slot.Version;
  ++slot.ReadVersion;
  slot.RowsCurrent = false;
  slot.Patches.clear();
}

void TEncodedTables::LastEnterChanged(int32_t uid, TDateTime when) {
  if (!exact_times_) return Changed(TSharedTable::Users);
  TSlot& slot = SlotOf(TSharedTable::Users);
  std::optional<net::TEncodedParts> old;
  std::lock_guard lock(mu_);
  old.swap(slot.Parts);
  ++slot.Version;
  // Sign-ins while no administrator signs in would let the list grow without end; past a
  // point reading the table again is cheaper anyway.
  if (slot.Patches.size() >= kMaxPatches) {
    ++slot.ReadVersion;
    slot.RowsCurrent = false;
    slot.Patches.clear();
    return;
  }
  slot.Patches.emplace_back(uid, when);
}

}  // namespace talvenor::store
