#pragma once
// Finding files the way the platforms' own programs name them: Wine folders written in any
// letter case, Windows drive paths inside the Wine prefix, programs on PATH.

#include <filesystem>
#include <string>
#include <string_view>

namespace talvenor::launcher {

// `base` / `relative` where each part of `relative` that does not exist as written is matched
// without regard to ASCII case against the folder's entries, as Windows programs under Wine
// see them. When some part matches nothing, the path as written.
std::filesystem::path FindNoCase(const std::filesystem::path& base,
                                 const std::filesystem::path& relative);

// True for a Windows program: a name ending in ".exe" in any letter case.
bool IsWindowsProgram(std::string_view path);

// The file a Windows path "X:\dir\file" names inside the Wine prefix (its dosdevices link
// for the drive, parts matched as FindNoCase does); any other path unchanged.
std::filesystem::path UnixPathOf(std::string_view path, const std::filesystem::path& wine_prefix);

// The first executable file called `name` in the folders of `path_list` (PATH's form); empty
// when there is none. A name with a "/" is not searched.
std::string FindOnPath(std::string_view name, std::string_view path_list);

// An existing regular file (after symbolic links).
bool IsFile(const std::filesystem::path& p);
bool IsFolder(const std::filesystem::path& p);

}  // namespace talvenor::launcher
