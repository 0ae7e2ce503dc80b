#include "server/store/sql_rows.h"

#include <soci/soci.h>

#include <memory>
#include <stdexcept>

#include "common/text.h"

namespace talvenor::store {

namespace {

std::string ToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

std::string FromHex(std::string_view hex) {
  if (hex.starts_with("0x") || hex.starts_with("0X")) hex.remove_prefix(2);
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) throw std::runtime_error("the store returned a damaged binary value");
    out += static_cast<char>(hi << 4 | lo);
  }
  return out;
}

}  // namespace

TDialect DialectOf(soci::session& s) {
  const std::string name = s.get_backend_name();
  if (name == "sqlite3") return TDialect::SQLite;
  if (name == "postgresql") return TDialect::PostgreSQL;
  return TDialect::MSSQL;
}

std::string SelectExpr(TDialect d, TValueKind kind, std::string_view column) {
  const std::string c(column);
  if (d == TDialect::MSSQL) {
    if (kind == TValueKind::DateTime) return "CONVERT(VARCHAR(23), " + c + ", 121)";
    if (kind == TValueKind::Bytes) return "CONVERT(VARCHAR(MAX), " + c + ", 2)";
  } else if (d == TDialect::PostgreSQL) {
    if (kind == TValueKind::DateTime) return "to_char(" + c + ", 'YYYY-MM-DD HH24:MI:SS.MS')";
    if (kind == TValueKind::Bytes) return "encode(" + c + ", 'hex')";
  }
  return c;
}

std::string BytesParamExpr(TDialect d, std::string_view param) {
  const std::string p(param);
  switch (d) {
    case TDialect::MSSQL: return "CONVERT(VARBINARY(MAX), " + p + ", 2)";
    case TDialect::PostgreSQL: return "decode(" + p + ", 'hex')";
    default: return "CAST(" + p + " AS BLOB)";
  }
}

std::string IntegerList(const std::vector<int32_t>& values) {
  std::string out;
  for (int32_t v : values) {
    if (!out.empty()) out += ',';
    out += std::to_string(v);
  }
  return out;
}

std::vector<int32_t> IntegersOf(const TArray& values) {
  std::vector<int32_t> out;
  out.reserve(values.size());
  for (const TValue& v : values) {
    const TValueKind k = v.Kind();
    if (k != TValueKind::Integer && k != TValueKind::LargeInt)
      throw TValueError(std::string("an integer was expected, not ") + KindName(k));
    out.push_back(v.AsInteger());
  }
  return out;
}

std::string TSqlParams::Next() {
  return ":p" + std::to_string(order_.size());
}

std::string TSqlParams::AddInteger(int32_t v) {
  std::string name = Next();
  ints_.push_back(v);
  order_.push_back({true, ints_.size() - 1});
  names_.push_back(name.substr(1));
  return name;
}

std::string TSqlParams::AddText(std::string v) {
  std::string name = Next();
  texts_.push_back(std::move(v));
  order_.push_back({false, texts_.size() - 1});
  names_.push_back(name.substr(1));
  return name;
}

std::string TSqlParams::AddDateTime(TDateTime v) {
  return AddText(v.ToString());
}

std::string TSqlParams::AddBytes(TDialect d, std::string v) {
  return AddText(d == TDialect::SQLite ? std::move(v) : ToHex(v));
}

void TSqlParams::BindTo(soci::statement& st) {
  for (size_t i = 0; i < order_.size(); ++i) {
    const TRef& r = order_[i];
    if (r.IsInt)
      st.exchange(soci::use(ints_[r.Index], names_[i]));
    else
      st.exchange(soci::use(texts_[r.Index], names_[i]));
  }
}

TValue StoredDateTime(std::string_view text) {
  try {
    if (text.size() == 23 || text.size() <= 19) return TDateTime::Parse(text);
    // Other writers keep fewer or more fractional digits than the three of ours.
    if (text[19] != '.') return TValue();
    std::string s(text.substr(0, 20));
    std::string frac(text.substr(20));
    frac.resize(3, '0');
    return TDateTime::Parse(s + frac);
  } catch (const std::invalid_argument&) {
    return TValue();
  }
}

namespace {

TValue CellOf(TValueKind kind, TDialect dialect, int i, soci::indicator ind, std::string& text) {
  if (ind == soci::i_null) return TValue();
  switch (kind) {
    case TValueKind::Integer: return TValue(static_cast<int32_t>(i));
    case TValueKind::Boolean: return TValue(i != 0);
    case TValueKind::DateTime: return StoredDateTime(text);
    case TValueKind::Bytes:
      return TValue::Bytes(dialect == TDialect::SQLite ? std::move(text) : FromHex(text));
    default: return TValue(std::move(text));
  }
}

}  // namespace

void ReadRows(soci::session& s, const std::string& sql, TSqlParams& params, TDataSet& out) {
  const TDialect dialect = DialectOf(s);
  const size_t n = out.Fields.size();
  std::vector<int> ints(n);
  std::vector<std::string> texts(n);
  std::vector<soci::indicator> inds(n, soci::i_ok);

  soci::statement st(s);
  st.alloc();
  st.prepare(sql);
  for (size_t i = 0; i < n; ++i) {
    const TValueKind k = out.Fields[i].Type;
    if (k == TValueKind::Integer || k == TValueKind::Boolean)
      st.exchange(soci::into(ints[i], inds[i]));
    else
      st.exchange(soci::into(texts[i], inds[i]));
  }
  params.BindTo(st);
  st.define_and_bind();
  st.execute();
  while (st.fetch()) {
    TRow row(n);
    for (size_t i = 0; i < n; ++i)
      row[i] = CellOf(out.Fields[i].Type, dialect, ints[i], inds[i], texts[i]);
    out.Rows.push_back(std::move(row));
  }
}

}  // namespace talvenor::store
