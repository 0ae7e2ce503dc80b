#pragma once
// What a client reports to the server's audit trail ("AuditReport"): the work a remote
// session did on this client's own files or desktop. The words are the trail's own kinds
// (docs/protocol.md); the server takes a report only while its gateway knows the session.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace talvenor {

namespace report {
inline constexpr const char* kDeskDriven = "desk.driven";  // input executed on this desktop
inline constexpr const char* kFileMd = "file.md";
inline constexpr const char* kFileRen = "file.ren";
inline constexpr const char* kFileMov = "file.mov";
inline constexpr const char* kFileDel = "file.del";
inline constexpr const char* kFileRun = "file.run";
inline constexpr const char* kFileTransfer = "file.transfer";  // finished, either direction
inline constexpr const char* kFileCancel = "file.cancel";      // cancelled, either direction
}  // namespace report

struct TAuditNote {
  std::string Peer;  // who did it: the other side of the session
  std::string Kind;  // a word of `report`
  std::string Details;
  std::optional<int32_t> Seconds = std::nullopt;
};

// Where a module hands its notes; may run on any network thread and must not block.
using TAuditSink = std::function<void(const TAuditNote& note)>;

}  // namespace talvenor
