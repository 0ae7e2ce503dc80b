#pragma once
// The chat smile table: text codes and the tag that stands in for each of them.

#include <array>
#include <string>
#include <vector>

namespace talvenor {

struct TSmile {
  std::vector<std::string> Str;  // the codes, in the order they are tried
  std::string ChangeStr;         // "[IMG=<slot>]"
};

inline constexpr int kSmileCount = 36;

using TSmileTable = std::array<TSmile, kSmileCount>;

const TSmileTable& SmileTable();

}  // namespace talvenor
