#include "common/base_image.h"

#include <string>

#include "common/domain.h"

namespace talvenor {

namespace {

// The extension with its dot, as the file-name functions of the original platform return it:
// from the last "." after the last path separator or drive colon.
std::string_view Extension(std::string_view path) {
  const size_t dot = path.find_last_of(".\\/:");
  if (dot == std::string_view::npos || path[dot] != '.') return {};
  return path.substr(dot);
}

bool Listed(std::string_view list, std::string_view ext) {
  if (ext.empty()) return false;
  return list.find(std::string(ext) + ".") != std::string_view::npos;
}

}  // namespace

int32_t BasesImageIndex(int32_t kind, std::string_view command_line) {
  switch (kind) {
    case btApplication: {
      const std::string_view ext = Extension(command_line);
      if (Listed(".doc.docx.odt.", ext)) return 6;
      if (Listed(".xls.xlsx.ods.", ext)) return 7;
      if (Listed(".pdf.djvu.", ext)) return 8;
      return 5;
    }
    case bt1C77: return 9;
    case bt1C80:
    case bt1C81: return 13;
    case bt1C82:
    case bt1C83: return 15;
    default: return 4;
  }
}

}  // namespace talvenor
