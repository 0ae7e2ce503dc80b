#pragma once
// Every program file carries its product version as an ELF note (owner "Talvenor", type 1,
// the dotted version as text), so that the version of a client program lying in the
// server's folder can be read without running it.

#include <filesystem>
#include <optional>
#include <string>

namespace talvenor {

inline constexpr const char* kVersionNoteOwner = "Talvenor";
inline constexpr unsigned kVersionNoteType = 1;

// This build's product version, e.g. "1.0.0.1".
const char* ProductVersion();

// The version in the note of an ELF file; nothing when the file is not ELF, carries no such
// note, is damaged, or cannot be read.
std::optional<std::string> ReadProgramVersion(const std::filesystem::path& file);

}  // namespace talvenor
