#pragma once
// The picture numbers of the client's image list for IBs and presence; every list of the
// client draws with them.

#include <cstdint>
#include <string_view>

namespace talvenor::client {

// The picture of an IB of kind `kind` (IB program type) and, for kind 1, its command line:
// 6 documents, 7 spreadsheets, 8 PDF and DjVu (by the extension, case-sensitive), 5 any
// other program; 9 for 1C 7.7, 13 for 8.0 and 8.1, 15 for 8.2 and 8.3; 4 anything else.
int32_t BasesImageIndex(int32_t kind, std::string_view command_line);

// 3 offline, 5 busy, 4 otherwise.
int32_t StatusImageIndex(int32_t status);

}  // namespace talvenor::client
