#pragma once
// Names of files on the wire. A row name (a file or folder relative to the item's folder)
// joins its parts with "\", as every peer of this protocol writes it; a folder row ends
// with "\". Full paths (folders to list, items to fetch, targets, commands) are this
// machine's absolute paths as they are. A Linux name that holds "\" cannot be written as a
// row part without being split on the other side, so such a file is skipped and named to
// the user instead.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvenor::remote {

// The parts of a received row name, or nothing when the name could lead anywhere but
// below its target: an absolute name, an empty, "." or ".." part, "/" or NUL in a part,
// too long or too deep. `folder` tells whether it ended with "\".
std::optional<std::vector<std::string>> SplitRowName(std::string_view name, bool& folder);

// The row name of `parts`, or nothing when a part holds "\" (or is unsafe).
std::optional<std::string> JoinRowName(const std::vector<std::string>& parts, bool folder);

// The hidden file beside a target that holds the bytes received so far.
std::string PartFileName(const std::string& name);

}  // namespace talvenor::remote
