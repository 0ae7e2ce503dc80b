#pragma once
// Reading query rows into data sets and binding values to statements, with the few places
// where SQLite, MS SQL and PostgreSQL differ. Internal to the store library.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "common/value.h"
#include "server/store/schema.h"

namespace soci {
class session;
class statement;
}  // namespace soci

namespace talvenor::store {

enum class TDialect { SQLite, MSSQL, PostgreSQL };

// SQLite and PostgreSQL for their native backends; every ODBC store speaks T-SQL.
TDialect DialectOf(soci::session& s);

// How a column is named in a select list so that it reads back exactly: MS SQL hands
// date-times over as ODBC text of its own and has no way to read binaries into an 8-bit
// string, so it gets them as "yyyy-mm-dd hh:nn:ss.zzz" and as hexadecimal text;
// PostgreSQL's own forms (a time zone-free ISO text with up to six fractional digits, bytea
// escapes) are turned into the same two.
std::string SelectExpr(TDialect d, TValueKind kind, std::string_view column);

// Where a bound byte stream goes into a binary column: `param` is the parameter's name as
// returned by TSqlParams::AddBytes.
std::string BytesParamExpr(TDialect d, std::string_view param);

// A comma-separated list of decimal integers, for "IN (...)".
std::string IntegerList(const std::vector<int32_t>& values);

// The integers of an array of values from a call; anything that is not an integer throws
// TValueError.
std::vector<int32_t> IntegersOf(const TArray& values);

// Parameters of one statement, kept at stable addresses until the statement has run.
class TSqlParams {
 public:
  // Each returns the parameter's name in the statement (":p0", ":p1", ...).
  std::string AddInteger(int32_t v);
  std::string AddText(std::string v);
  // A date-time goes in as text "yyyy-mm-dd hh:nn:ss.zzz", the form the store keeps.
  std::string AddDateTime(TDateTime v);
  // Use the name with BytesParamExpr.
  std::string AddBytes(TDialect d, std::string v);

  void BindTo(soci::statement& st);
  bool empty() const { return order_.empty(); }

 private:
  std::string Next();

  std::deque<int> ints_;
  std::deque<std::string> texts_;
  std::deque<std::string> names_;
  struct TRef {
    bool IsInt;
    size_t Index;
  };
  std::vector<TRef> order_;
};

// Runs a select whose columns are the fields of `out` (in order, named by SelectExpr) and
// appends every row to out.Rows.
void ReadRows(soci::session& s, const std::string& sql, TSqlParams& params, TDataSet& out);

// Reads a stored date-time text: "yyyy-mm-dd[ hh:nn:ss[.fff...]]". Null when it is not one.
TValue StoredDateTime(std::string_view text);

}  // namespace talvenor::store
