#pragma once
// The fixed words of the audit trail's KIND column. A reader filters by them, and the words
// are documented for administrators (docs/protocol.md), so they never change meaning; new
// events get new words. Every kind about IBs and IB folders begins with "ib": an IB
// administrator reads exactly those.

#include <string_view>

#include "common/audit_report.h"

namespace talvenor::store::audit {

// Table edits ("ChangeTable"), one row per changed row.
inline constexpr const char* kUserInsert = "user.insert";
inline constexpr const char* kUserUpdate = "user.update";
inline constexpr const char* kUserDelete = "user.delete";
inline constexpr const char* kUserFolderInsert = "userfolder.insert";
inline constexpr const char* kUserFolderUpdate = "userfolder.update";
inline constexpr const char* kUserFolderDelete = "userfolder.delete";  // also "DeleteFolder"
inline constexpr const char* kIbInsert = "ib.insert";
inline constexpr const char* kIbUpdate = "ib.update";
inline constexpr const char* kIbDelete = "ib.delete";
inline constexpr const char* kIbFolderInsert = "ibfolder.insert";
inline constexpr const char* kIbFolderUpdate = "ibfolder.update";
inline constexpr const char* kIbFolderDelete = "ibfolder.delete";  // also "DeleteFolder"

inline constexpr const char* kIbShow = "ib.show";      // "ShowHideBases", one row per IB
inline constexpr const char* kIbHide = "ib.hide";
inline constexpr const char* kIbAssign = "ib.assign";  // "GroupAddBasesUsers", one row per user
inline constexpr const char* kUserBases = "user.bases";  // "SetBases": a user's IB list replaced
inline constexpr const char* kCacheClear = "cache.clear";
inline constexpr const char* kHistoryRead = "history.read";  // another pair's conversation

inline constexpr const char* kLoginRefused = "login.refused";  // first refusal of a block
inline constexpr const char* kLoginBlocked = "login.blocked";

// Remote sessions as the gateway saw them; "desk.driven" as the desktop host reports it.
inline constexpr const char* kDeskStart = "desk.start";
inline constexpr const char* kDeskEnd = "desk.end";
inline constexpr const char* kDeskDriven = report::kDeskDriven;
inline constexpr const char* kFileStart = "file.start";
inline constexpr const char* kFileEnd = "file.end";

// Reported by the side whose files were read, written or changed.
inline constexpr const char* kFileMd = report::kFileMd;
inline constexpr const char* kFileRen = report::kFileRen;
inline constexpr const char* kFileMov = report::kFileMov;
inline constexpr const char* kFileDel = report::kFileDel;
inline constexpr const char* kFileRun = report::kFileRun;
inline constexpr const char* kFileTransfer = report::kFileTransfer;
inline constexpr const char* kFileCancel = report::kFileCancel;

// Whether an IB administrator may read rows of this kind.
inline bool IsBasesKind(std::string_view kind) {
  return kind.starts_with("ib");
}

// The kinds a client may report through "AuditReport", with the group the gateway must
// know between the reporter and its peer: "desk" (the reporter's own desktop group) or
// "file". Null for any other word.
const char* ReportGroupOf(std::string_view kind);

}  // namespace talvenor::store::audit
