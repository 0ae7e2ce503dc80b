#pragma once
// Clipboard data as "cbrd" carries it ("s"): a data set in value code, one row per format
// holding data, with "form" (the format's name: a MIME type here), or "fmt" (a number, for
// formats without a name), and "data" (the raw bytes).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talvenor::remote {

struct TClipFormat {
  std::string Name;    // "form"; empty for a numbered format
  int32_t Number = 0;  // "fmt"
  std::string Data;
  friend bool operator==(const TClipFormat&, const TClipFormat&) = default;
};

// What a peer may put into our clipboard at most.
inline constexpr size_t kMaxClipboardBytes = size_t{32} << 20;
inline constexpr size_t kMaxClipboardFormats = 64;

std::string EncodeClipboard(const std::vector<TClipFormat>& formats);
// The formats of a clipboard data text. Malformed data, or more than the limits above,
// gives no formats and `ok` false.
std::vector<TClipFormat> DecodeClipboard(std::string_view data, bool& ok);

// The local files a clipboard names in its "text/uri-list" format: "file:" addresses of
// this machine (no host, or "localhost"), percent-decoded; other addresses and comment
// lines are left out.
std::vector<std::string> LocalFilesOf(const std::vector<TClipFormat>& formats);

}  // namespace talvenor::remote
