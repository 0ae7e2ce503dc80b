#include "common/ini_file.h"

#include <sys/stat.h>
#include <unistd.h>

#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION  // the template bodies are compiled here, not taken from a library
#include <SimpleIni.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "common/secret.h"
#include "common/text.h"

namespace talvenor {

namespace fs = std::filesystem;

struct TIniFile::Impl {
  CSimpleIniA ini{/*a_bIsUtf8=*/true, /*a_bMultiKey=*/false, /*a_bMultiLine=*/false};
};

TIniFile::TIniFile(fs::path path) : path_(std::move(path)), impl_(std::make_unique<Impl>()) {
  std::error_code ec;
  if (!fs::exists(path_, ec)) return;
  std::ifstream in(path_, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read settings file " + path_.string());
  std::string data((std::istreambuf_iterator<char>(in)), {});
  if (impl_->ini.LoadData(data.data(), data.size()) < 0)
    throw std::runtime_error("cannot parse settings file " + path_.string());
}

TIniFile::~TIniFile() = default;
TIniFile::TIniFile(TIniFile&&) noexcept = default;
TIniFile& TIniFile::operator=(TIniFile&&) noexcept = default;

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view def) const {
  const char* v =
      impl_->ini.GetValue(std::string(section).c_str(), std::string(key).c_str(), nullptr);
  return v ? std::string(v) : std::string(def);
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
  const std::string s = ReadString(section, key);
  int32_t v;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return (ec == std::errc() && end == s.data() + s.size() && !s.empty()) ? v : def;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  const std::string s = LowerCase(ReadString(section, key));
  if (s == "1" || s == "true" || s == "yes" || s == "on") return true;
  if (s == "0" || s == "false" || s == "no" || s == "off") return false;
  int32_t v;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec == std::errc() && end == s.data() + s.size() && !s.empty()) return v != 0;
  return def;
}

double TIniFile::ReadFloat(std::string_view section, std::string_view key, double def) const {
  const std::string s = ReadString(section, key);
  double v;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return (ec == std::errc() && end == s.data() + s.size() && !s.empty()) ? v : def;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  impl_->ini.SetValue(std::string(section).c_str(), std::string(key).c_str(),
                      std::string(value).c_str());
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void TIniFile::WriteFloat(std::string_view section, std::string_view key, double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  WriteString(section, key, std::string_view(buf, static_cast<size_t>(end - buf)));
}

std::string TIniFile::ReadSecret(std::string_view section, std::string_view key,
                                 const TSecretBox& box, std::string_view def) const {
  if (!ValueExists(section, key)) return std::string(def);
  return box.Unprotect(ReadString(section, key));
}

void TIniFile::WriteSecret(std::string_view section, std::string_view key, std::string_view plain,
                           const TSecretBox& box) {
  WriteString(section, key, plain.empty() ? std::string() : box.Protect(plain));
}

bool TIniFile::SectionExists(std::string_view section) const {
  return impl_->ini.GetSection(std::string(section).c_str()) != nullptr;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  return impl_->ini.GetValue(std::string(section).c_str(), std::string(key).c_str(), nullptr) !=
         nullptr;
}

std::vector<std::string> TIniFile::Sections() const {
  CSimpleIniA::TNamesDepend names;
  impl_->ini.GetAllSections(names);
  names.sort(CSimpleIniA::Entry::LoadOrder());
  std::vector<std::string> out;
  for (const auto& e : names) out.emplace_back(e.pItem);
  return out;
}

std::vector<std::string> TIniFile::Keys(std::string_view section) const {
  CSimpleIniA::TNamesDepend names;
  impl_->ini.GetAllKeys(std::string(section).c_str(), names);
  names.sort(CSimpleIniA::Entry::LoadOrder());
  std::vector<std::string> out;
  for (const auto& e : names) out.emplace_back(e.pItem);
  return out;
}

void TIniFile::EraseSection(std::string_view section) {
  impl_->ini.Delete(std::string(section).c_str(), nullptr);
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  impl_->ini.Delete(std::string(section).c_str(), std::string(key).c_str());
}

void TIniFile::UpdateFile() const {
  std::string data;
  if (impl_->ini.Save(data, /*a_bAddSignature=*/false) < 0)
    throw std::runtime_error("cannot format settings file " + path_.string());
  std::error_code ec;
  if (path_.has_parent_path()) fs::create_directories(path_.parent_path(), ec);
  const fs::path tmp = path_.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.flush();
    if (!out) throw std::runtime_error("cannot write settings file " + path_.string());
  }
  // Settings may hold sealed secrets; keep whatever the old file allowed, never more, and
  // give a new file to its owner alone whatever the umask.
  // The owner and group too: a file another account reads through its group (the packaged
  // server's, root:talvenor) stays readable to it after root saved it.
  if (struct stat st {}; ::stat(path_.c_str(), &st) == 0) {
    if (::chown(tmp.c_str(), st.st_uid, st.st_gid) != 0) {
      // Only root may give a file away; anybody else keeps the file as its own.
    }
    fs::permissions(tmp, fs::status(path_).permissions(), ec);
  } else
    fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                    ec);
  fs::rename(tmp, path_, ec);
  if (ec) {
    fs::remove(tmp, ec);
    throw std::runtime_error("cannot replace settings file " + path_.string());
  }
}

}  // namespace talvenor
