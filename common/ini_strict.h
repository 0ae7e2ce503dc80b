#pragma once
// A strict reading of ini files, for settings that a program must not guess at. TIniFile
// takes whatever it can make sense of; this reader names the first line it cannot, so a
// careless edit stops a program with a message instead of starting it on defaults.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace talvenor {

// One key line of a file, with the section it stands in. Names and values are trimmed of
// blanks, as TIniFile reads them.
struct TIniEntry {
  int Line = 0;  // counted from 1
  std::string Section;
  std::string Key;
  std::string Value;
};

// A file refused: its path, the line (0 for the file as a whole) and the key when the line
// holds one. what() says all of that in one sentence.
class TIniError : public std::runtime_error {
 public:
  TIniError(std::filesystem::path file, int line, std::string key, const std::string& problem);
  const std::filesystem::path& File() const { return file_; }
  int Line() const { return line_; }
  const std::string& Key() const { return key_; }

 private:
  std::filesystem::path file_;
  int line_;
  std::string key_;
};

// The key lines of `text`. Every other line must be a section "[name]", a comment (";" or
// "#" first), or blank; a UTF-8 byte-order mark may open the text. Throws TIniError naming
// `file` for a line that is none of these, a key before the first section, text that is
// not UTF-8, or a control character.
std::vector<TIniEntry> ScanIniText(std::string_view text, const std::filesystem::path& file);
// The same for a file; a missing file has no lines. Throws TIniError when it cannot be read.
std::vector<TIniEntry> ScanIniFile(const std::filesystem::path& file);

// A decimal whole number and nothing else: an optional minus sign and digits, no blanks,
// no "+", no exponent, no fraction, no trailing characters; nullopt outside [min, max].
std::optional<int64_t> StrictInteger(std::string_view text, int64_t min, int64_t max);
// The Boolean spellings: 1, 0, true, false, yes, no, on, off, in any letter case.
std::optional<bool> StrictBool(std::string_view text);
inline constexpr const char* kBoolSpellings = "1, 0, true, false, yes, no, on or off";

}  // namespace talvenor
