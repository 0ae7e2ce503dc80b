#pragma once
// UTF-8 settings files of the Windows ini form. Sections and keys are matched without
// regard to ASCII case; writing keeps the order and comments of what was read.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace talvenor {

class TSecretBox;

class TIniFile {
 public:
  // Reads the file when it exists; a missing file is an empty one. A file that exists but
  // cannot be read throws std::runtime_error.
  explicit TIniFile(std::filesystem::path path);
  ~TIniFile();
  TIniFile(TIniFile&&) noexcept;
  TIniFile& operator=(TIniFile&&) noexcept;

  const std::filesystem::path& Path() const { return path_; }

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view def = {}) const;
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def = 0) const;
  // "1"/"0" as written here; also true/false, yes/no, on/off. Anything else gives `def`.
  bool ReadBool(std::string_view section, std::string_view key, bool def = false) const;
  double ReadFloat(std::string_view section, std::string_view key, double def = 0) const;

  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int32_t value);
  void WriteBool(std::string_view section, std::string_view key, bool value);
  void WriteFloat(std::string_view section, std::string_view key, double value);

  // Secrets: read through the box (plain values of older files pass), written sealed.
  std::string ReadSecret(std::string_view section, std::string_view key, const TSecretBox& box,
                         std::string_view def = {}) const;
  void WriteSecret(std::string_view section, std::string_view key, std::string_view plain,
                   const TSecretBox& box);

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  std::vector<std::string> Sections() const;
  std::vector<std::string> Keys(std::string_view section) const;
  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view key);

  // Writes every section and key back to the file, by way of a temporary file so that a
  // crash never leaves half a file. Throws std::runtime_error when it cannot.
  void UpdateFile() const;

 private:
  struct Impl;
  std::filesystem::path path_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace talvenor
