#include "client/launcher/base_import.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "client/launcher/starter_list.h"
#include "common/text.h"

namespace talvenor::launcher {

namespace {

std::string FolderKey(std::string_view folder) {
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
    folder.remove_suffix(1);
  return LowerCase(folder);
}

// A server and IB name pair as one key; the separator cannot occur in either.
std::string ServerKey(std::string_view server, std::string_view ib) {
  return LowerCase(server) + '\x01' + LowerCase(ib);
}

const TValue& Cell(const TRow& row, int column) {
  static const TValue null;
  return column >= 0 && static_cast<size_t>(column) < row.size() ? row[static_cast<size_t>(column)]
                                                                 : null;
}

}  // namespace

void MarkExisting(std::vector<TImportBase>& found, const TDataSet& bases) {
  const int file = bases.FieldIndex("P1C_FILE_DB");
  const int server = bases.FieldIndex("P1C_8_SERVER");
  const int ib = bases.FieldIndex("P1C_8_IB");
  const int web = bases.FieldIndex("P1C_8_WEB");
  std::unordered_set<std::string> files, servers, webs;
  files.reserve(bases.Rows.size());
  servers.reserve(bases.Rows.size());
  for (const TRow& row : bases.Rows) {
    const std::string& f = Cell(row, file).TextRef();
    if (!f.empty()) files.insert(FolderKey(f));
    const std::string& s = Cell(row, server).TextRef();
    const std::string& i = Cell(row, ib).TextRef();
    if (!s.empty() || !i.empty()) servers.insert(ServerKey(s, i));
    const std::string& w = Cell(row, web).TextRef();
    if (!w.empty()) webs.insert(LowerCase(w));
  }
  for (TImportBase& b : found) {
    switch (PlacementOf(b)) {
      case bpServer: b.Exist = servers.contains(ServerKey(b.P1C_8_SERVER, b.P1C_8_IB)); break;
      case bpWeb: b.Exist = webs.contains(LowerCase(b.P1C_8_WEB)); break;
      default: b.Exist = files.contains(FolderKey(b.P1C_FILE_DB)); break;
    }
  }
}

TDataSet ImportChanges(const std::vector<TImportBase>& chosen, int32_t folder) {
  TDataSet ds;
  constexpr TValueKind I = TValueKind::Integer, T = TValueKind::Text, B = TValueKind::Boolean;
  for (const auto& [name, kind] : {std::pair{"UID", I},
                                   {"PID", I},
                                   {"CAPTION", T},
                                   {"TYPE", I},
                                   {"COMMANDLINE", T},
                                   {"P1C_FILE_DB", T},
                                   {"P1C_80_81_TYPE", I},
                                   {"P1C_82_TYPE", I},
                                   {"P1C_83_TYPE", I},
                                   {"P1C_8_SERVER", T},
                                   {"P1C_8_IB", T},
                                   {"P1C_8_WEB", T},
                                   {"LOCKED", B},
                                   {"AUTO_HIDE", B},
                                   {"SHOWING", B}})
    ds.AddField(name, kind);
  ds.TrackChanges = true;
  int32_t placeholder = 0;
  for (const TImportBase& b : chosen) {
    ds.Append({--placeholder, folder, b.Caption, b.Types, std::string(), b.P1C_FILE_DB, b.P1C_80_81_TYPE,
               b.P1C_82_TYPE, b.P1C_83_TYPE, b.P1C_8_SERVER, b.P1C_8_IB, b.P1C_8_WEB, false, false,
               true});
  }
  return ds.ChangeSet();
}

}  // namespace talvenor::launcher
