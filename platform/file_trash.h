#pragma once
// The desktop's trash (the freedesktop.org trash): what a remote "delete" does here. A file
// or a folder with everything below it moves into the trash of its own file system (the
// home trash under $XDG_DATA_HOME, or the mount's ".Trash/$UID" or ".Trash-$UID") with a
// ".trashinfo" entry, so the file manager lists it and can put it back. Nothing is ever
// deleted outright: where no trash can be made, the move is refused.

#include <filesystem>
#include <string>

namespace talvenor::platform {

// Moves `path` (absolute; a link is trashed as the link) into the trash. False with `why`
// set when it is missing or no trash can take it.
bool MoveToTrash(const std::filesystem::path& path, std::string& why);

}  // namespace talvenor::platform
