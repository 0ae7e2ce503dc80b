// The three ways a portal client edits its stored parameters, and the names the gateway
// refuses.

#include <gtest/gtest.h>

#include <functional>

#include "server/gateway/user_name.h"
#include "server/gateway/user_params.h"

namespace talvenor::gateway {
namespace {

TDataSet Table(std::vector<TRow> rows) {
  TDataSet ds;
  ds.AddField("n", TValueKind::Text);
  ds.AddField("v", TValueKind::Integer);
  for (auto& r : rows) ds.Append(std::move(r));
  return ds;
}

TDataSet Names(std::vector<std::string> names) {
  TDataSet ds;
  ds.AddField("n", TValueKind::Text);
  for (auto& n : names) ds.Append({TValue(n)});
  return ds;
}

TRecord Dup(const char* name, TValue first, TValue second) {
  TRecord r;
  r.Append(name, std::move(first));
  r.Append(name, std::move(second));
  return r;
}

TEST(UserParams, EditsFollowTheKindOfEachField) {
  using TOp = std::function<void(TRecord&, const TRecord&)>;
  const TOp set = [](TRecord& s, const TRecord& g) { ParamsSet(s, g); };
  const TOp add = [](TRecord& s, const TRecord& g) { ParamsAdd(s, g); };
  const TOp del = [](TRecord& s, const TRecord& g) { ParamsDel(s, g); };
  struct TCase {
    const char* name;
    TOp op;
    TRecord stored, given, expected;
    const char* error;
  };
  const TCase cases[] = {
      {"set replaces any kind",
       set,
       {{"a", 1}, {"b", TRecord{{"x", true}}}},
       {{"b", 5}},
       {{"a", 1}, {"b", 5}},
       nullptr},
      {"add moves a missing field in",
       add,
       {},
       {{"AllowUsers", TRecord{{"ivanov", true}}}},
       {{"AllowUsers", TRecord{{"ivanov", true}}}},
       nullptr},
      {"add merges records",
       add,
       {{"AllowUsers", TRecord{{"a", true}}}},
       {{"AllowUsers", TRecord{{"b", true}}}},
       {{"AllowUsers", TRecord{{"a", true}, {"b", true}}}},
       nullptr},
      {"add replaces with a simple value",
       add,
       {{"X", TRecord{{"a", 1}}}},
       {{"X", 5}},
       {{"X", 5}},
       nullptr},
      {"add appends array items",
       add,
       {{"L", TArray{1}}},
       {{"L", TArray{2, 3}}},
       {{"L", TArray{1, 2, 3}}},
       nullptr},
      {"add appends rows by field name",
       add,
       {{"T", Table({{"a", 1}})}},
       {{"T", Names({"c"})}},
       {{"T", Table({{"a", 1}, {"c", TValue()}})}},
       nullptr},
      {"of a name given twice the first stays", add, {}, Dup("X", 1, 2), {{"X", 1}}, nullptr},
      {"add refuses another kind",
       add,
       {{"L", TArray{1}}},
       {{"L", TRecord{{"a", 1}}}},
       {},
       "Incompatible Data Type (Field: L)"},
      {"add refuses byte streams",
       add,
       {{"B", TValue::Bytes("x")}},
       {{"B", TValue::Bytes("y")}},
       {},
       "Unsupported data type (Field: B)"},
      {"del removes a simple field",
       del,
       {{"a", 1}, {"b", 2}},
       {{"a", TValue()}},
       {{"b", 2}},
       nullptr},
      {"del removes record fields",
       del,
       {{"AllowUsers", TRecord{{"a", true}, {"b", true}}}},
       {{"AllowUsers", TRecord{{"A", true}}}},
       {{"AllowUsers", TRecord{{"b", true}}}},
       nullptr},
      {"del removes equal array items",
       del,
       {{"L", TArray{1, 2, 1, 3}}},
       {{"L", TArray{1}}},
       {{"L", TArray{2, 3}}},
       nullptr},
      {"del removes matching rows",
       del,
       {{"T", Table({{"a", 1}, {"b", 2}})}},
       {{"T", Names({"a"})}},
       {{"T", Table({{"b", 2}})}},
       nullptr},
      {"del ignores a field not stored", del, {{"a", 1}}, {{"z", TArray{1}}}, {{"a", 1}}, nullptr},
      {"del refuses another kind",
       del,
       {{"L", TArray{1}}},
       {{"L", TRecord{{"a", 1}}}},
       {},
       "Incompatible Data Type (Field: L)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TRecord stored = c.stored;
    if (c.error) {
      try {
        c.op(stored, c.given);
        ADD_FAILURE() << "no error";
      } catch (const std::exception& e) {
        EXPECT_EQ(e.what(), std::string(c.error));
      }
      EXPECT_EQ(stored, c.stored) << "a refused edit changed the record";
    } else {
      c.op(stored, c.given);
      // Data sets compare with their field definitions; the expected ones are built alike.
      EXPECT_EQ(TValue(stored), TValue(c.expected));
    }
  }
}

TEST(UserParams, ARecordCannotGrowPastTheLimit) {
  TRecord stored{{"RestrictAccess", true}};
  const TRecord big{{"Blob", std::string(kMaxParamsBytes, 'x')}};
  for (auto op : {&ParamsSet, &ParamsAdd}) {
    try {
      op(stored, big, kMaxParamsBytes);
      ADD_FAILURE() << "a record past the limit was stored";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find("User parameters too large"), std::string::npos)
          << e.what();
    }
    EXPECT_EQ(stored, (TRecord{{"RestrictAccess", true}}));
  }
}

TEST(UserName, OnlyFourCharactersAndEmptinessAreRefused) {
  for (const char* ok : {"ivanov", "Иван Петров", "a.b-c_d (x) #1", "'*?/\\"}) {
    SCOPED_TRACE(ok);
    EXPECT_NO_THROW(CheckUserName(ok));
  }
  for (const char* bad : {"a\"b", "a:b", ":admins", "a;b", "a=b"}) {
    SCOPED_TRACE(bad);
    try {
      CheckUserName(bad);
      ADD_FAILURE() << "accepted";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "Not a valid username. Use only A-Z and 0-9.");
    }
  }
  try {
    CheckUserName("");
    ADD_FAILURE() << "accepted";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Username undefined.");
  }
}

}  // namespace
}  // namespace talvenor::gateway
