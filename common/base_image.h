#pragma once
// The picture of an IB in every IB list of the client (own tree, administration, import):
// chosen by its kind and, for programs and documents, by the extension of its start line.

#include <cstdint>
#include <string_view>

namespace talvenor {

// Kind 1 gives 6 for word-processor documents (".doc", ".docx", ".odt"), 7 for spreadsheets
// (".xls", ".xlsx", ".ods"), 8 for ".pdf" and ".djvu", else 5; the extension is matched as
// written (".DOCX" gets 5). 1C 7.7 gives 9, 8.0 and 8.1 give 13, 8.2 and 8.3 give 15,
// anything else 4.
int32_t BasesImageIndex(int32_t kind, std::string_view command_line);

}  // namespace talvenor
