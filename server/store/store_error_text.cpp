#include "server/store/store_error_text.h"

#include <soci/soci.h>

#include <string_view>

namespace talvenor::store {

std::string StoreErrorText(const std::exception& e) {
  std::string text = e.what();
  if (dynamic_cast<const soci::soci_error*>(&e) == nullptr) return text;
  // '... while executing "<statement>" with :p0=..., :p1=....' - the statements are this
  // program's own and never hold that mark.
  constexpr std::string_view kValues = "\" with :";
  const size_t at = text.find(kValues);
  if (at != std::string::npos) text.replace(at + 1, std::string::npos, " (values left out)");
  return text;
}

}  // namespace talvenor::store
