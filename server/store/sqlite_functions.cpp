#include "server/store/sqlite_functions.h"

#include <sqlite3.h>

#include <stdexcept>
#include <string>

#include "common/text.h"

namespace talvenor::store {

namespace {

void Upper(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const int len = sqlite3_value_bytes(argv[0]);
  const std::string up = UpperCase(std::string_view(text ? text : "", text ? len : 0));
  sqlite3_result_text(ctx, up.data(), static_cast<int>(up.size()), SQLITE_TRANSIENT);
}

}  // namespace

void RegisterSqliteFunctions(void* db) {
  if (sqlite3_create_function_v2(static_cast<sqlite3*>(db), "upper", 1,
                                 SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, Upper, nullptr,
                                 nullptr, nullptr) != SQLITE_OK)
    throw std::runtime_error("cannot register the SQL function upper()");
}

}  // namespace talvenor::store
