#include "tools/json_value.h"

#include <sodium.h>

#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/text.h"

namespace talvenor::cli {

namespace {

// Ordered, so that records print their fields in the order they travel.
using TJson = nlohmann::ordered_json;

// JSON typed by hand nests a few levels; this only keeps a runaway input off the stack.
constexpr size_t kMaxDepth = 64;

[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  throw TJsonError(where.empty() ? what : where + ": " + what);
}

std::string Member(const std::string& where, std::string_view name) {
  return where.empty() ? std::string(name) : where + "." + std::string(name);
}

std::string Item(const std::string& where, size_t index) {
  return where + "[" + std::to_string(index) + "]";
}

// Builds the document while refusing what the stock parser lets through: repeated names
// (the stock one keeps one silently) and whole numbers beyond 64 bits (it turns them into
// floats).
class TStrictSax {
 public:
  using number_integer_t = TJson::number_integer_t;
  using number_unsigned_t = TJson::number_unsigned_t;
  using number_float_t = TJson::number_float_t;
  using string_t = TJson::string_t;
  using binary_t = TJson::binary_t;

  TJson Root;

  bool null() { return Put(TJson(nullptr)); }
  bool boolean(bool v) { return Put(TJson(v)); }
  bool number_integer(number_integer_t v) { return Put(TJson(v)); }
  bool number_unsigned(number_unsigned_t v) { return Put(TJson(v)); }
  bool number_float(number_float_t v, const string_t& raw) {
    if (raw.find_first_of(".eE") == string_t::npos)
      Fail("", "the whole number " + raw + " does not fit in 64 bits");
    return Put(TJson(v));
  }
  bool string(string_t& v) { return Put(TJson(std::move(v))); }
  bool binary(binary_t&) { Fail("", "binary values are not JSON"); }

  bool start_object(size_t) { return Open(TJson::object()); }
  bool key(string_t& name) {
    if (!keys_.back().insert(name).second) Fail("", "the name \"" + name + "\" appears twice");
    key_ = std::move(name);
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(size_t) { return Open(TJson::array()); }
  bool end_array() { return Close(); }

  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& e) {
    // The library's texts start with its own error code in brackets.
    std::string text = e.what();
    if (const auto p = text.find("] "); !text.empty() && text[0] == '[' && p != std::string::npos)
      text.erase(0, p + 2);
    Fail("", "not valid JSON: " + text);
  }

 private:
  TJson* Put(TJson v) {
    if (stack_.empty()) {
      Root = std::move(v);
      return &Root;
    }
    TJson& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
      return &top.back();
    }
    return &(top[key_] = std::move(v));
  }
  bool Open(TJson empty) {
    if (stack_.size() >= kMaxDepth)
      Fail("", "nested deeper than " + std::to_string(kMaxDepth) + " levels");
    stack_.push_back(Put(std::move(empty)));
    keys_.emplace_back();
    return true;
  }
  bool Close() {
    stack_.pop_back();
    keys_.pop_back();
    return true;
  }

  std::vector<TJson*> stack_;
  std::vector<std::set<string_t>> keys_;
  string_t key_;
};

TJson ParseJson(std::string_view text) {
  TStrictSax sax;
  TJson::sax_parse(text, &sax);
  return std::move(sax.Root);
}

// ---- base64

std::string Base64Encode(std::string_view bytes) {
  constexpr int variant = sodium_base64_VARIANT_ORIGINAL;
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), variant);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

std::string Base64Decode(const std::string& text, const std::string& where) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    Fail(where, "\"$bytes\" holds no valid base64 (with \"=\" padding)");
  out.resize(length);
  return out;
}

// ---- JSON -> value

TValue FromJson(const TJson& j, const std::string& where);

TRecord RecordFromJson(const TJson& j, const std::string& where) {
  TRecord record;
  record.Reserve(j.size());
  for (const auto& [name, item] : j.items()) {
    // Records match names without regard to case, so "uid" and "UID" would be one field.
    if (record.Has(name))
      Fail(where, "the name \"" + name + "\" appears twice (letter case aside)");
    record.Append(name, FromJson(item, Member(where, name)));
  }
  return record;
}

// Whole numbers of one field may mix the integer kinds and floats; the field takes the
// widest, as the wire's reader does with such a column.
TValueKind MergeKinds(TValueKind a, TValueKind b, const std::string& where,
                      const std::string& field) {
  if (a == TValueKind::Null || a == b) return b;
  if (b == TValueKind::Null) return a;
  const auto numeric = [](TValueKind k) {
    return k == TValueKind::Integer || k == TValueKind::LargeInt || k == TValueKind::Float;
  };
  if (numeric(a) && numeric(b)) {
    if (a == TValueKind::Float || b == TValueKind::Float) return TValueKind::Float;
    return TValueKind::LargeInt;
  }
  Fail(where, "the field \"" + field + "\" holds both " + FieldTypeWord(a) + " and " +
                  FieldTypeWord(b) + " values");
}

TValue ToFieldKind(TValue v, TValueKind kind) {
  if (v.IsNull() || v.Kind() == kind) return v;
  if (kind == TValueKind::LargeInt) return TValue(v.AsLargeInt());
  if (kind == TValueKind::Float) return TValue(v.AsFloat());
  return v;
}

TDataSet ChangesFromJson(const TJson& j, const std::string& where) {
  if (!j.is_array()) Fail(where, "\"$changes\" takes an array of changes");
  struct TPending {
    TChangeKind Kind;
    TRecord Old, New;
  };
  std::vector<TPending> pending;
  for (size_t i = 0; i < j.size(); ++i) {
    const TJson& change = j[i];
    const std::string at = Item(where, i);
    if (!change.is_object() || change.size() != 1)
      Fail(at,
           "a change is one of {\"insert\": {...}}, {\"update\": {\"old\": {...}, "
           "\"new\": {...}}} or {\"delete\": {...}}");
    const std::string& verb = change.begin().key();
    const TJson& body = change.begin().value();
    const std::string inner = Member(at, verb);
    const auto row = [&](const TJson& r, const std::string& row_at) {
      if (!r.is_object()) Fail(row_at, "a row is an object of field values");
      return RecordFromJson(r, row_at);
    };
    if (verb == "insert") {
      pending.push_back({TChangeKind::Insert, {}, row(body, inner)});
    } else if (verb == "delete") {
      pending.push_back({TChangeKind::Delete, row(body, inner), {}});
    } else if (verb == "update") {
      if (!body.is_object() || body.size() != 2 || !body.contains("old") || !body.contains("new"))
        Fail(inner, "an update is {\"old\": {...}, \"new\": {...}}");
      pending.push_back({TChangeKind::Update, row(body["old"], Member(inner, "old")),
                         row(body["new"], Member(inner, "new"))});
    } else {
      Fail(at, "unknown change \"" + verb + "\" (insert, update or delete)");
    }
  }

  // The fields are every name the rows use, in the order they first appear.
  TDataSet set;
  const auto add_names = [&](const TRecord& r) {
    for (const TField& f : r) {
      int index = set.FieldIndex(f.Name);
      if (index < 0) {
        set.AddField(f.Name, TValueKind::Null);
        index = static_cast<int>(set.Fields.size()) - 1;
      }
      TFieldDef& def = set.Fields[static_cast<size_t>(index)];
      def.Type = MergeKinds(def.Type, f.Value.Kind(), where, def.Name);
    }
  };
  for (const TPending& p : pending) add_names(p.Old), add_names(p.New);

  const auto make_row = [&](const TRecord& r, const TRecord* fallback) {
    TRow out;
    out.reserve(set.Fields.size());
    for (const TFieldDef& def : set.Fields) {
      const TValue* v = r.Find(def.Name);
      // An update changes only the fields its new row names; the rest keep their old value.
      if (!v && fallback) v = fallback->Find(def.Name);
      out.push_back(v ? ToFieldKind(*v, def.Type) : TValue());
    }
    return out;
  };
  for (const TPending& p : pending) {
    TChange c;
    c.Kind = p.Kind;
    if (p.Kind != TChangeKind::Insert) c.OldRow = make_row(p.Old, nullptr);
    if (p.Kind != TChangeKind::Delete)
      c.NewRow = make_row(p.New, p.Kind == TChangeKind::Update ? &p.Old : nullptr);
    set.Changes.push_back(std::move(c));
  }
  return set;
}

TValue SpecialFromJson(const TJson& j, const std::string& name, const std::string& where) {
  if (j.size() != 1) Fail(where, "\"" + name + "\" stands alone in its object");
  const TJson& body = j.begin().value();
  const std::string at = Member(where, name);
  if (name == "$datetime") {
    if (!body.is_string()) Fail(at, "a date-time is written as text \"YYYY-MM-DDTHH:MM:SS.mmm\"");
    try {
      return TValue(TDateTime::Parse(body.get_ref<const std::string&>()));
    } catch (const std::exception&) {
      Fail(at, "\"" + body.get<std::string>() +
                   "\" is no date-time; write \"YYYY-MM-DDTHH:MM:SS.mmm\"");
    }
  }
  if (name == "$bytes") {
    if (!body.is_string()) Fail(at, "a byte stream is written as base64 text");
    return TValue::Bytes(Base64Decode(body.get_ref<const std::string&>(), at));
  }
  return TValue(ChangesFromJson(body, at));
}

bool IsSpecialName(const std::string& name) {
  return name == "$datetime" || name == "$bytes" || name == "$changes";
}

TValue FromJson(const TJson& j, const std::string& where) {
  switch (j.type()) {
    case TJson::value_t::null: return TValue();
    case TJson::value_t::boolean: return TValue(j.get<bool>());
    case TJson::value_t::number_integer:
    case TJson::value_t::number_unsigned: {
      if (j.is_number_unsigned() &&
          j.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        Fail(where, "the whole number " + j.dump() + " does not fit in 64 bits");
      const int64_t v = j.get<int64_t>();
      if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
        return TValue(static_cast<int32_t>(v));
      return TValue(v);
    }
    case TJson::value_t::number_float: return TValue(j.get<double>());
    case TJson::value_t::string: {
      const auto& text = j.get_ref<const std::string&>();
      return TValue(text);
    }
    case TJson::value_t::array: {
      TArray items;
      items.reserve(j.size());
      for (size_t i = 0; i < j.size(); ++i) items.push_back(FromJson(j[i], Item(where, i)));
      return TValue(std::move(items));
    }
    case TJson::value_t::object: {
      std::string special;
      for (const auto& [name, item] : j.items()) {
        (void)item;
        if (IsSpecialName(name)) {
          special = name;
        } else if (!name.empty() && name[0] == '$') {
          Fail(where, "unknown form \"" + name +
                          "\"; names starting with \"$\" are \"$datetime\", \"$bytes\" and "
                          "\"$changes\"");
        }
      }
      if (!special.empty()) return SpecialFromJson(j, special, where);
      return TValue(RecordFromJson(j, where));
    }
    default: Fail(where, "unsupported JSON value");
  }
}

// ---- value -> JSON

std::string DateTimeText(TDateTime t) {
  std::string s = t.ToString();
  if (s.size() > 10 && s[10] == ' ') s[10] = 'T';
  return s;
}

TJson ToJson(const TValue& v);

TJson RowToJson(const std::vector<TFieldDef>& fields, const TRow& row) {
  TJson out = TJson::object();
  for (size_t i = 0; i < fields.size() && i < row.size(); ++i)
    out.emplace(fields[i].Name, ToJson(row[i]));
  return out;
}

TJson DataSetToJson(const TDataSet& set) {
  TJson fields = TJson::array();
  for (const TFieldDef& f : set.Fields) {
    TJson def = TJson::object();
    def["name"] = f.Name;
    def["type"] = FieldTypeWord(f.Type);
    def["size"] = f.Size;
    def["required"] = f.Required;
    fields.push_back(std::move(def));
  }
  TJson rows = TJson::array();
  for (const TRow& row : set.Rows) rows.push_back(RowToJson(set.Fields, row));
  TJson out = TJson::object();
  out["fields"] = std::move(fields);
  out["rows"] = std::move(rows);
  if (!set.Changes.empty()) {
    TJson changes = TJson::array();
    for (const TChange& c : set.Changes) {
      TJson change = TJson::object();
      switch (c.Kind) {
        case TChangeKind::Insert: change["insert"] = RowToJson(set.Fields, c.NewRow); break;
        case TChangeKind::Delete: change["delete"] = RowToJson(set.Fields, c.OldRow); break;
        case TChangeKind::Update:
          change["update"]["old"] = RowToJson(set.Fields, c.OldRow);
          change["update"]["new"] = RowToJson(set.Fields, c.NewRow);
          break;
      }
      changes.push_back(std::move(change));
    }
    out["changes"] = std::move(changes);
  }
  return out;
}

TJson ToJson(const TValue& v) {
  switch (v.Kind()) {
    case TValueKind::Null: return TJson(nullptr);
    case TValueKind::Boolean: return TJson(v.AsBoolean());
    case TValueKind::Integer: return TJson(v.AsInteger());
    case TValueKind::LargeInt: return TJson(v.AsLargeInt());
    case TValueKind::Float: return TJson(v.AsFloat());
    case TValueKind::DateTime: return TJson(DateTimeText(v.AsDateTime()));
    case TValueKind::Text:
    case TValueKind::String: return TJson(v.TextRef());
    case TValueKind::Bytes: return TJson{{"$bytes", Base64Encode(v.AsBytes())}};
    case TValueKind::Record: {
      TJson out = TJson::object();
      // A record that carries a name twice reads as its first one; so does its JSON.
      for (const TField& f : v.AsRecord()) out.emplace(f.Name, ToJson(f.Value));
      return out;
    }
    case TValueKind::Array: {
      TJson out = TJson::array();
      for (const TValue& item : v.AsArray()) out.push_back(ToJson(item));
      return out;
    }
    case TValueKind::DataSet: return DataSetToJson(v.AsDataSet());
    case TValueKind::Function: {
      const TFunction& fn = v.AsFunction();
      TJson out = TJson::object();
      out["$function"] = fn.Name;
      out["params"] = ToJson(TValue(static_cast<const TRecord&>(fn)));
      return out;
    }
  }
  return TJson(nullptr);
}

}  // namespace

TValue ValueFromJson(std::string_view json) {
  return FromJson(ParseJson(json), "");
}

std::string ValueToJson(const TValue& value, int indent) {
  // 8-bit strings need not be UTF-8; their odd bytes print as U+FFFD rather than failing.
  return ToJson(value).dump(indent, ' ', false, TJson::error_handler_t::replace);
}

const char* FieldTypeWord(TValueKind kind) {
  switch (kind) {
    case TValueKind::Null: return "null";
    case TValueKind::Boolean: return "boolean";
    case TValueKind::Integer: return "integer";
    case TValueKind::LargeInt: return "largeint";
    case TValueKind::Float: return "float";
    case TValueKind::DateTime: return "datetime";
    case TValueKind::Text: return "text";
    case TValueKind::String: return "string";
    case TValueKind::Bytes: return "bytes";
    case TValueKind::Record: return "record";
    case TValueKind::Array: return "array";
    case TValueKind::DataSet: return "dataset";
    case TValueKind::Function: return "function";
  }
  return "unknown";
}

std::pair<std::string, TValue> ParseFieldArgument(std::string_view argument) {
  const auto eq = argument.find('=');
  if (eq == std::string_view::npos || eq == 0)
    throw TJsonError("\"" + std::string(argument) +
                     "\" is not NAME=VALUE (VALUE is JSON, e.g. user='\"admin\"' or n=5)");
  std::string name(argument.substr(0, eq));
  const std::string_view json = argument.substr(eq + 1);
  try {
    return {name, FromJson(ParseJson(json), "")};
  } catch (const TJsonError& e) {
    std::string text = "field \"" + name + "\": " + e.what();
    // A bare word is the usual slip: the shell ate the quotes of a JSON text.
    if (!json.empty() &&
        std::string_view("{[\"-0123456789tfn").find(json[0]) == std::string_view::npos)
      text += " (text is JSON too, in double quotes: " + name + "='\"" + std::string(json) + "\"')";
    throw TJsonError(text);
  }
}

}  // namespace talvenor::cli
