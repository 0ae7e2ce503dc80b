#include "client/remote/files/wire_path.h"

#include "client/remote/files/file_digest.h"
#include "client/remote/files/file_messages.h"
#include "platform/beneath_folder.h"

namespace talvenor::remote {

std::optional<std::vector<std::string>> SplitRowName(std::string_view name, bool& folder) {
  folder = false;
  if (name.empty() || name.size() > fmsg::kMaxNameBytes) return std::nullopt;
  if (name.back() == '\\') {
    folder = true;
    name.remove_suffix(1);
  }
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t end = name.find('\\', start);
    const std::string_view part = name.substr(start, end == std::string_view::npos ? end : end - start);
    // A drive letter ("C:") would be a part with a colon; it is just a name here, but a
    // peer that meant an absolute path must not have it land in a folder called "C:".
    if (!platform::SafeNamePart(part) || part.find(':') != std::string_view::npos)
      return std::nullopt;
    parts.emplace_back(part);
    if (parts.size() > fmsg::kMaxDepth) return std::nullopt;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

std::optional<std::string> JoinRowName(const std::vector<std::string>& parts, bool folder) {
  if (parts.empty()) return std::nullopt;
  std::string out;
  for (const std::string& p : parts) {
    if (!platform::SafeNamePart(p) || p.find('\\') != std::string::npos) return std::nullopt;
    if (!out.empty()) out += '\\';
    out += p;
  }
  if (folder) out += '\\';
  return out;
}

std::string PartFileName(const std::string& name) {
  const std::string plain = "." + name + ".tvpart";
  if (plain.size() <= platform::kMaxNamePart) return plain;
  // A name near the limit: the part file is named by the name's digest instead.
  return ".tvpart-" + Sha256Hex(name).substr(0, 32);
}

}  // namespace talvenor::remote
