#include "client/launcher/starter_list.h"

#include <fstream>
#include <iterator>
#include <optional>

#include "client/launcher/file_lookup.h"
#include "client/launcher/list_text.h"
#include "client/launcher/titles77.h"
#include "common/base_image.h"
#include "common/text.h"

namespace talvenor::launcher {

namespace fs = std::filesystem;

namespace {

// The lines of a text, without line ends and surrounding blanks.
std::vector<std::string_view> Lines(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<std::string_view> out;
  for (std::string_view line : Split(text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(Trim(line));
  }
  return out;
}

const std::string* Field(const std::vector<TConnectField>& fields, std::string_view name) {
  for (const TConnectField& f : fields)
    if (SameText(f.Name, name)) return &f.Value;
  return nullptr;
}

int32_t* PlacementField(TImportBase& b) {
  switch (b.Types) {
    case bt1C80:
    case bt1C81: return &b.P1C_80_81_TYPE;
    case bt1C82: return &b.P1C_82_TYPE;
    case bt1C83: return &b.P1C_83_TYPE;
    default: return nullptr;
  }
}

TImportBase NewBase(std::string caption, uint8_t kind) {
  TImportBase b;
  b.Caption = std::move(caption);
  b.BaseType = kind;
  b.Types = kind;
  b.ImageIndex = BasesImageIndex(kind, "");
  return b;
}

std::string Quoted(std::string_view value) {
  return "\"" + ReplaceAll(value, "\"", "\"\"") + "\"";
}

// The record of one section, or nothing when its connection is not usable.
std::optional<TImportBase> FromConnect(std::string caption, std::string_view connect,
                                       uint8_t kind) {
  const std::vector<TConnectField> fields = ParseConnect(connect);
  TImportBase b = NewBase(std::move(caption), kind);
  int32_t* place = PlacementField(b);
  const std::string* file = Field(fields, "File");
  const std::string* server = Field(fields, "Srvr");
  const std::string* ib = Field(fields, "Ref");
  const std::string* web = Field(fields, "ws");
  if (file && !file->empty()) {
    b.Path = b.P1C_FILE_DB = *file;
    return b;
  }
  if (server && ib && !server->empty() && !ib->empty()) {
    b.P1C_8_SERVER = *server;
    b.P1C_8_IB = *ib;
    b.Path = b.P1C_FILE_DB = "Srvr=" + Quoted(*server) + ";Ref=" + Quoted(*ib);
    if (place) *place = bpServer;
    return b;
  }
  if (web && !web->empty() && (kind == bt1C82 || kind == bt1C83)) {
    b.Path = b.P1C_8_WEB = *web;
    *place = bpWeb;
    return b;
  }
  return std::nullopt;
}

std::string ReadFile(const fs::path& file, bool& ok) {
  std::ifstream in(file, std::ios::binary);
  ok = static_cast<bool>(in);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ok = ok && !in.bad();
  return bytes;
}

std::string PlatformText(uint8_t kind) {
  switch (kind) {
    case bt1C80: return "8.0";
    case bt1C81: return "8.1";
    case bt1C82: return "8.2";
    default: return "8.3";
  }
}

std::string NotFound(uint8_t kind) {
  return "Не обнаружены зарегистрированные базы 1С Предприятия " + PlatformText(kind) + "!";
}

void AddMessage(std::string& to, const std::string& text) {
  if (!to.empty()) to += "\r\n";
  to += text;
}

TStarterLists Load77(const TMachine& machine) {
  TStarterLists r;
  const TTitles77 titles(machine.WinePrefix, machine.WineProgram);
  if (machine.WinePrefix.empty() || !IsFile(machine.WinePrefix / "user.reg")) return r;
  try {
    const auto values = titles.Read();
    if (!values) return r;
    if (values->empty()) {
      r.Message = "Не обнаружены информационные базы 1С Предприятия 7.7!";
      return r;
    }
    for (const TRegistryValue& v : *values) {
      TImportBase b = NewBase(v.Data, bt1C77);
      b.Path = b.P1C_FILE_DB = v.Name;
      r.Bases.push_back(std::move(b));
    }
  } catch (const std::exception&) {
    r.Bases.clear();
    r.Message = "Не удалось получить список баз 1С Предприятия 7.7!";
  }
  return r;
}

}  // namespace

std::vector<TConnectField> ParseConnect(std::string_view s) {
  std::vector<TConnectField> out;
  size_t i = 0;
  while (i < s.size()) {
    const size_t eq = s.find('=', i);
    const size_t semi = s.find(';', i);
    if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
      if (semi == std::string_view::npos) break;
      i = semi + 1;  // a piece without "=": nothing to take
      continue;
    }
    TConnectField f;
    f.Name = std::string(Trim(s.substr(i, eq - i)));
    i = eq + 1;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i < s.size() && s[i] == '"') {
      for (++i; i < s.size(); ++i) {
        if (s[i] != '"') {
          f.Value += s[i];
        } else if (i + 1 < s.size() && s[i + 1] == '"') {
          f.Value += '"';
          ++i;
        } else {
          ++i;
          break;
        }
      }
      const size_t next = s.find(';', i);
      i = next == std::string_view::npos ? s.size() : next + 1;
    } else {
      const size_t next = s.find(';', i);
      const size_t end = next == std::string_view::npos ? s.size() : next;
      f.Value = std::string(Trim(s.substr(i, end - i)));
      i = next == std::string_view::npos ? s.size() : next + 1;
    }
    if (!f.Name.empty()) out.push_back(std::move(f));
  }
  return out;
}

std::vector<TImportBase> ReadStarterList(std::string_view text, uint8_t kind) {
  std::vector<TImportBase> out;
  std::optional<std::string> caption;
  std::optional<std::string_view> connect;
  auto flush = [&] {
    if (caption && connect)
      if (auto b = FromConnect(std::move(*caption), *connect, kind)) out.push_back(std::move(*b));
    caption.reset();
    connect.reset();
  };
  for (std::string_view line : Lines(text)) {
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      flush();
      caption = std::string(line.substr(1, line.size() - 2));
      continue;
    }
    const size_t eq = line.find('=');
    if (caption && !connect && eq != std::string_view::npos &&
        SameText(Trim(line.substr(0, eq)), "Connect"))
      connect = line.substr(eq + 1);
  }
  flush();
  return out;
}

std::vector<std::string> SharedLists(std::string_view cfg_text) {
  std::vector<std::string> out;
  for (std::string_view line : Lines(cfg_text)) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos || !SameText(Trim(line.substr(0, eq)), "CommonInfoBases"))
      continue;
    std::string_view value = Trim(line.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    if (!value.empty()) out.emplace_back(value);
  }
  return out;
}

TStarterLists ReadStarterListFile(const fs::path& file, uint8_t kind) {
  TStarterLists r;
  bool ok = false;
  const std::string bytes = IsFile(file) ? ReadFile(file, ok) : std::string();
  if (!ok) {
    r.Message = NotFound(kind);
    return r;
  }
  r.Bases = ReadStarterList(DecodeListText(bytes), kind);
  return r;
}

TStarterLists LoadStarterLists(const TMachine& machine, uint8_t kind) {
  if (kind == bt1C77) return Load77(machine);
  std::vector<fs::path> files;
  std::vector<fs::path> shared;
  if ((kind == bt1C82 || kind == bt1C83) && !machine.Home.empty()) {
    const fs::path folder = machine.Home / ".1C" / "1cestart";
    files.push_back(folder / "ibases.v8i");
    bool ok = false;
    const std::string cfg = ReadFile(folder / "1cestart.cfg", ok);
    if (ok)
      for (const std::string& s : SharedLists(DecodeListText(cfg))) shared.emplace_back(s);
  } else if (kind == bt1C80 || kind == bt1C81) {
    const fs::path sub = kind == bt1C80 ? fs::path("1C") / "1Cv8" / "v8ib.lst"
                                        : fs::path("1C") / "1Cv81" / "ibases.v8i";
    for (const fs::path& data : WineAppData(machine, false)) files.push_back(FindNoCase(data, sub));
  }

  TStarterLists r;
  bool any = false;
  for (const fs::path& f : files) {
    if (!IsFile(f)) continue;
    any = true;
    TStarterLists one = ReadStarterListFile(f, kind);
    for (TImportBase& b : one.Bases) r.Bases.push_back(std::move(b));
  }
  for (const fs::path& f : shared) {
    TStarterLists one = ReadStarterListFile(f, kind);
    if (!one.Message.empty()) {
      AddMessage(r.Message, "Не удалось прочитать общий список информационных баз " + f.string());
      continue;
    }
    any = true;
    for (TImportBase& b : one.Bases) r.Bases.push_back(std::move(b));
  }
  if (!any) AddMessage(r.Message, NotFound(kind));
  return r;
}

int32_t PlacementOf(const TImportBase& base) {
  switch (base.Types) {
    case bt1C80:
    case bt1C81: return base.P1C_80_81_TYPE;
    case bt1C82: return base.P1C_82_TYPE;
    case bt1C83: return base.P1C_83_TYPE;
    default: return bpFile;
  }
}

}  // namespace talvenor::launcher
