#include "server/store/audit_kinds.h"

namespace talvenor::store::audit {

const char* ReportGroupOf(std::string_view kind) {
  if (kind == kDeskDriven) return "desk";
  for (const char* k : {kFileMd, kFileRen, kFileMov, kFileDel, kFileRun, kFileTransfer, kFileCancel})
    if (kind == k) return "file";
  return nullptr;
}

}  // namespace talvenor::store::audit
