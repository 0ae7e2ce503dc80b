#include "client/core/image_index.h"

#include "common/domain.h"

namespace talvenor::client {

namespace {

// The extension with its dot: from the last dot after the last folder separator; empty
// when there is none.
std::string_view Extension(std::string_view path) {
  const size_t dot = path.find_last_of('.');
  if (dot == std::string_view::npos) return {};
  const size_t sep = path.find_last_of("/\\:");
  if (sep != std::string_view::npos && sep > dot) return {};
  return path.substr(dot);
}

bool ExtensionIn(std::string_view ext, std::string_view list) {
  if (ext.empty()) return false;  // "." alone would match every list
  std::string key(ext);
  key += '.';
  return list.find(key) != std::string_view::npos;
}

}  // namespace

int32_t BasesImageIndex(int32_t kind, std::string_view command_line) {
  switch (kind) {
    case btApplication: {
      const std::string_view ext = Extension(command_line);
      if (ExtensionIn(ext, ".doc.docx.odt.")) return 6;
      if (ExtensionIn(ext, ".xls.xlsx.ods.")) return 7;
      if (ExtensionIn(ext, ".pdf.djvu.")) return 8;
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

int32_t StatusImageIndex(int32_t status) {
  if (status == usOffline) return 3;
  if (status == usBusy) return 5;
  return 4;
}

}  // namespace talvenor::client
