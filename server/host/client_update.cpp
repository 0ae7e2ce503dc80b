#include "server/host/client_update.h"

#include <fstream>
#include <sstream>

#include "common/program_version.h"
#include "common/text.h"

namespace talvenor {

namespace fs = std::filesystem;

std::optional<std::string> NewerClientVersion(const fs::path& program,
                                              std::string_view client_version) {
  std::error_code ec;
  if (program.empty() || !fs::is_regular_file(program, ec)) return std::nullopt;
  std::optional<std::string> newver = ReadProgramVersion(program);
  if (!newver || CompareVersion(*newver, client_version) != 1) return std::nullopt;
  return newver;
}

bool OfferClientUpdate(const fs::path& program, std::string_view client_version, TRecord& result) {
  const std::optional<std::string> newver = NewerClientVersion(program, client_version);
  if (!newver) return false;
  std::ifstream in(program, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in) return false;
  result.Set("newver", TValue::String(*newver));
  result.Set("newverhost", TValue::Bytes(std::move(bytes).str()));
  return true;
}

}  // namespace talvenor
