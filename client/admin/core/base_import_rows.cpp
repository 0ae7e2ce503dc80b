#include "client/admin/core/base_import_rows.h"

#include "client/core/given_uids.h"
#include "client/launcher/base_import.h"

namespace talvenor::client::admin {

size_t AppendImported(TDataSet& bases, const std::vector<TImportBase>& chosen, int32_t folder) {
  if (chosen.empty()) return 0;
  TDataSet changes = launcher::ImportChanges(chosen, folder);
  // The import numbers its rows -1, -2, ...; here they must not meet placeholders of rows
  // added earlier and not yet answered.
  const int32_t below = NextPlaceholder(bases) + 1;
  TGivenUids shift;
  for (int32_t k = 1; k <= static_cast<int32_t>(chosen.size()); ++k) shift[-k] = below - k;
  if (below != 0) RewriteUids(changes, "UID", shift);
  bases.ApplyChanges(changes);
  return chosen.size();
}

std::string GroupAddError(const std::vector<int32_t>& bases, const std::vector<int32_t>& users) {
  if (bases.empty()) return "Не выбраны информационные базы для группового добавления";
  if (users.empty()) return "Не выбраны пользователи для группового добавления";
  return {};
}

}  // namespace talvenor::client::admin
