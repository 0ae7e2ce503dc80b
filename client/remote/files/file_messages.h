#pragma once
// The file transfer's words on the wire (function records relayed by the gateway) and the
// bounds a receiver holds every peer to. docs/protocol.md, "Portal modules", describes them
// for other implementations.

#include <cstddef>
#include <cstdint>

namespace talvenor::remote::fmsg {

// The owner's group that forms a file connection.
inline constexpr const char* kGroupFile = "file";

// Functions.
inline constexpr const char* kFiles = "files";      // asks a host-mode module to connect
inline constexpr const char* kPutFile = "putfile";  // announces an item
inline constexpr const char* kPFile = "pfile";      // accepts it
inline constexpr const char* kFile = "file";        // one chunk (or a file's end)
inline constexpr const char* kGetFile = "getfile";  // asks for an item
inline constexpr const char* kFileCmd = "filecmd";  // a command, "c" names it

// Commands of "filecmd".
inline constexpr const char* kCall = "call";
inline constexpr const char* kAbort = "abort";
inline constexpr const char* kCancel = "cancel";
inline constexpr const char* kList = "list";
inline constexpr const char* kFList = "flist";
inline constexpr const char* kRun = "run";
inline constexpr const char* kDel = "del";
inline constexpr const char* kMov = "mov";
inline constexpr const char* kRen = "ren";
inline constexpr const char* kMd = "md";
// Ours: the answer to a refused or failed message or command, which older peers ignore.
inline constexpr const char* kFail = "fail";

// Bounds. A chunk stays far below the gateway's limits (64 MiB per message after
// inflation, 64 MiB queued per recipient, a 256 KiB flow window).
inline constexpr size_t kMaxChunkBytes = size_t{1} << 20;
inline constexpr int64_t kMaxFileBytes = int64_t{1} << 40;  // 1 TiB per file
inline constexpr size_t kMaxRowsPerItem = 100'000;
inline constexpr size_t kMaxDepth = 64;        // parts of a row name
inline constexpr size_t kMaxNameBytes = 4096;  // a row name or a path, whole
inline constexpr size_t kMaxListEntries = 20'000;
inline constexpr size_t kMaxPendingItems = 64;  // per peer, announced and not finished
inline constexpr int64_t kPartMaxAgeSeconds = 24 * 3600;

// The permission whose refusal a "fail" names (its "op"): the message or command refused.

}  // namespace talvenor::remote::fmsg
