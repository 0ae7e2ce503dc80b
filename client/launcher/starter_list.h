#pragma once
// The IBs that the 1C starter of this computer knows: the starter lists of each platform
// (files of sections "[name]" with a "Connect=" line, by its grammar) and the 7.7 launcher
// list, read into `TImportBase` records for the import.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "client/launcher/platform_paths.h"
#include "common/domain.h"

namespace talvenor::launcher {

// The fields of a "Connect=" value: name=value pairs ended by ";", a value quoted with
// doubled quotes inside ("a""b") or plain up to the next ";". Names as written.
struct TConnectField {
  std::string Name;
  std::string Value;
};
std::vector<TConnectField> ParseConnect(std::string_view connect);

// The IBs of one list text (UTF-8) for the platform `kind` (3 to 6): every section with a
// usable connection, in file order. A file IB ("File") keeps its folder as location; a server
// IB ("Srvr" and "Ref") gets server and IB name, and the location Srvr="server";Ref="ib"; a
// web IB ("ws") gets its address, where the kind has web IBs (8.2 and 8.3). Sections without
// a "Connect=" line, with an empty one or with none of these fields are skipped; comment
// lines (";", "#") and blank lines are ignored.
std::vector<TImportBase> ReadStarterList(std::string_view text, uint8_t kind);

// The list files that "1cestart.cfg" names (its "CommonInfoBases=" lines), in order.
std::vector<std::string> SharedLists(std::string_view cfg_text);

struct TStarterLists {
  std::vector<TImportBase> Bases;
  std::string Message;  // for an information box; empty when there is nothing to say
};

// One list file: its IBs, or the "not found" message of the platform when it is missing.
TStarterLists ReadStarterListFile(const std::filesystem::path& file, uint8_t kind);

// The lists of platform `kind` (2 to 6) on this machine:
// - 8.2 and 8.3: ~/.1C/1cestart/ibases.v8i, then the shared lists 1cestart.cfg names;
// - 8.1: "1C/1Cv81/ibases.v8i", 8.0: "1C/1Cv8/v8ib.lst" in the Wine prefix's roaming
//   application-data folders;
// - 7.7: the Wine registry's 7.7 launcher list.
TStarterLists LoadStarterLists(const TMachine& machine, uint8_t kind);

// The location type of the record for its kind (P1C_80_81_TYPE, P1C_82_TYPE or P1C_83_TYPE;
// 0 for 7.7).
int32_t PlacementOf(const TImportBase& base);

}  // namespace talvenor::launcher
