#include "client/launcher/titles77.h"

#include <fstream>
#include <iterator>

#include "client/launcher/file_lookup.h"
#include "common/text.h"
#include "platform/process.h"

namespace talvenor::launcher {

namespace {

std::string WithBackslash(std::string_view folder) {
  std::string s(folder);
  if (s.empty() || s.back() != '\\') s += '\\';
  return s;
}

// Runs "wine reg ..." in the prefix the list was read from.
int Reg(const std::string& wine, const std::filesystem::path& prefix,
        std::vector<std::string> args) {
  args.insert(args.begin(), {"env", "WINEPREFIX=" + prefix.string(), wine, "reg"});
  return platform::RunProgram(args).ExitCode;
}

}  // namespace

bool TTitles77::Present() const {
  return !wine_.empty() && !prefix_.empty() && IsFile(prefix_ / "user.reg");
}

std::optional<std::vector<TRegistryValue>> TTitles77::Read() const {
  if (prefix_.empty()) throw TWineRegistryError("no Wine prefix");
  std::ifstream in(prefix_ / "user.reg", std::ios::binary);
  if (!in) throw TWineRegistryError("cannot read " + (prefix_ / "user.reg").string());
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  return ReadRegistryKey(text, kTitlesKey);
}

bool TTitles77::Register(std::string_view folder) const {
  const std::string name = WithBackslash(folder);
  const std::string wanted = UpperCase(name);
  try {
    if (const auto values = Read())
      for (const TRegistryValue& v : *values)
        if (UpperCase(WithBackslash(v.Name)) == wanted) return false;
  } catch (const TWineRegistryError&) {
    return false;
  }
  return Reg(wine_, prefix_,
             {"add", std::string("HKEY_CURRENT_USER\\") + kTitlesKey, "/v", name, "/t", "REG_SZ",
              "/d", kTitleMark, "/f"}) == 0;
}

void TTitles77::Unregister(std::string_view folder) const {
  Reg(wine_, prefix_,
      {"delete", std::string("HKEY_CURRENT_USER\\") + kTitlesKey, "/v", WithBackslash(folder),
       "/f"});
}

}  // namespace talvenor::launcher
