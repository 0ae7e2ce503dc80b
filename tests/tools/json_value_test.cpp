#include "tools/json_value.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/codec.h"

namespace talvenor::cli {
namespace {

using ::testing::HasSubstr;

TEST(JsonValue, KindsBothWays) {
  struct TCase {
    std::string Json;
    TValueKind Kind;
    std::string Printed;  // empty: the same as Json
  };
  const TCase cases[] = {
      {"5", TValueKind::Integer, ""},
      {"-2147483648", TValueKind::Integer, ""},
      {"2147483648", TValueKind::LargeInt, ""},
      {"-2147483649", TValueKind::LargeInt, ""},
      {"9223372036854775807", TValueKind::LargeInt, ""},
      {"-9223372036854775808", TValueKind::LargeInt, ""},
      {"1.5", TValueKind::Float, ""},
      {"1.0", TValueKind::Float, ""},
      {"1e3", TValueKind::Float, "1000.0"},
      {"\"Привет\"", TValueKind::Text, ""},
      {"\"\\u041f\\t\"", TValueKind::Text, "\"П\\t\""},
      {"true", TValueKind::Boolean, ""},
      {"false", TValueKind::Boolean, ""},
      {"null", TValueKind::Null, ""},
      {"[1,\"a\",null,[]]", TValueKind::Array, ""},
      {"{\"b\":1,\"a\":{\"c\":[]},\"Я\":\"я\"}", TValueKind::Record, ""},
      {"{}", TValueKind::Record, ""},
      {"{\"$datetime\":\"2001-02-03T04:05:06.789\"}", TValueKind::DateTime,
       "\"2001-02-03T04:05:06.789\""},
      {"{\"$datetime\":\"2001-02-03 04:05:06.789\"}", TValueKind::DateTime,
       "\"2001-02-03T04:05:06.789\""},
      {"{\"$datetime\":\"1899-12-30T00:00:00.000\"}", TValueKind::DateTime,
       "\"1899-12-30T00:00:00.000\""},
      {"{\"$bytes\":\"AAEC/w==\"}", TValueKind::Bytes, ""},
      {"{\"$bytes\":\"\"}", TValueKind::Bytes, ""},
      {" { \"a\" : [ 1 , 2 ] } ", TValueKind::Record, "{\"a\":[1,2]}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Json);
    const TValue v = ValueFromJson(c.Json);
    EXPECT_EQ(v.Kind(), c.Kind);
    EXPECT_EQ(ValueToJson(v), c.Printed.empty() ? c.Json : c.Printed);
  }
  EXPECT_EQ(ValueFromJson("{\"$bytes\":\"AAEC/w==\"}").AsBytes(), std::string("\0\1\2\xff", 4));
  EXPECT_EQ(ValueFromJson("{\"$datetime\":\"2001-02-03T04:05:06.789\"}").AsDateTime(),
            TDateTime::FromParts(2001, 2, 3, 4, 5, 6, 789));
  EXPECT_EQ(ValueFromJson("{\"b\":1,\"a\":2}").AsRecord().begin()->Name, "b");
}

TEST(JsonValue, KindsWithoutAJsonFormPrintAsDocumented) {
  EXPECT_EQ(ValueToJson(TValue::String("1.0.0.1")), "\"1.0.0.1\"");
  EXPECT_EQ(ValueToJson(TValue::String("a\xff")), "\"a\xef\xbf\xbd\"");
  TRecord twice;
  twice.Append("a", 1);
  twice.Append("a", 2);
  EXPECT_EQ(ValueToJson(TValue(twice)), "{\"a\":1}");
  EXPECT_EQ(ValueToJson(TValue(TFunction("Ping", {{"x", 1}}))),
            "{\"$function\":\"Ping\",\"params\":{\"x\":1}}");

  TDataSet set;
  set.AddField("UID", TValueKind::Integer, 0, true);
  set.AddField("CAPTION", TValueKind::Text, 250);
  set.AddField("DT", TValueKind::DateTime);
  set.AddField("PIC", TValueKind::Bytes);
  set.Append({1, "Склад", TDateTime::FromParts(2026, 1, 2), TValue::Bytes("\1")});
  set.Append({2, {}, {}, {}});
  EXPECT_EQ(ValueToJson(TValue(set), 1),
            R"({
 "fields": [
  {
   "name": "UID",
   "type": "integer",
   "size": 0,
   "required": true
  },
  {
   "name": "CAPTION",
   "type": "text",
   "size": 250,
   "required": false
  },
  {
   "name": "DT",
   "type": "datetime",
   "size": 0,
   "required": false
  },
  {
   "name": "PIC",
   "type": "bytes",
   "size": 0,
   "required": false
  }
 ],
 "rows": [
  {
   "UID": 1,
   "CAPTION": "Склад",
   "DT": "2026-01-02T00:00:00.000",
   "PIC": {
    "$bytes": "AQ=="
   }
  },
  {
   "UID": 2,
   "CAPTION": null,
   "DT": null,
   "PIC": null
  }
 ]
})");
}

TEST(JsonValue, ChangesBuildATypedChangeSet) {
  const TValue v = ValueFromJson(R"({"$changes":[
    {"insert":{"UID":7,"LOGIN":"ivan","SHOWING":true}},
    {"update":{"old":{"UID":7,"LOGIN":"ivan","SHOWING":true},"new":{"login":"Иван","PASS":null}}},
    {"delete":{"UID":8}},
    {"insert":{"UID":5000000000,"BIRTHDAY":{"$datetime":"1990-05-01"},"RATE":1}},
    {"insert":{"RATE":0.5}}
  ]})");
  ASSERT_EQ(v.Kind(), TValueKind::DataSet);
  const TDataSet& set = v.AsDataSet();
  // Every name used, in the order of first use (letter case aside); each field of the
  // widest kind its values need.
  EXPECT_EQ(set.Fields, (std::vector<TFieldDef>{{"UID", TValueKind::LargeInt},
                                                {"LOGIN", TValueKind::Text},
                                                {"SHOWING", TValueKind::Boolean},
                                                {"PASS", TValueKind::Null},
                                                {"BIRTHDAY", TValueKind::DateTime},
                                                {"RATE", TValueKind::Float}}));
  const TValue n;
  const TDateTime birthday = TDateTime::FromParts(1990, 5, 1);
  EXPECT_EQ(set.Changes,
            (std::vector<TChange>{
                {TChangeKind::Insert, {}, {int64_t{7}, "ivan", true, n, n, n}},
                // Fields the new row leaves out keep their old values; a null given is null.
                {TChangeKind::Update,
                 {int64_t{7}, "ivan", true, n, n, n},
                 {int64_t{7}, "Иван", true, n, n, n}},
                {TChangeKind::Delete, {int64_t{8}, n, n, n, n, n}, {}},
                {TChangeKind::Insert, {}, {int64_t{5000000000}, n, n, n, birthday, 1.0}},
                {TChangeKind::Insert, {}, {n, n, n, n, n, 0.5}},
            }));
  EXPECT_TRUE(set.Rows.empty());
  // What the wire's reader makes of it is the same set.
  EXPECT_EQ(Decode(Encode(v)), v);
  EXPECT_EQ(ValueFromJson(R"({"$changes":[]})").AsDataSet(), TDataSet());
}

TEST(JsonValue, BadInputSaysWhatAndWhere) {
  struct TCase {
    std::string Json;
    std::string Error;
  };
  const TCase cases[] = {
      {"", "not valid JSON"},
      {"{\"a\":", "not valid JSON: parse error at line 1, column 6"},
      {"1 2", "not valid JSON"},
      {"'a'", "not valid JSON"},
      {"\"\xff\"", "not valid JSON"},
      {"{\"a\":1,\"a\":2}", "the name \"a\" appears twice"},
      {"{\"x\":{\"uid\":1,\"UID\":2}}", "x: the name \"UID\" appears twice (letter case aside)"},
      {"99999999999999999999", "99999999999999999999 does not fit in 64 bits"},
      {"9223372036854775808", "does not fit in 64 bits"},
      {"-9223372036854775809", "does not fit in 64 bits"},
      {"1e999", "not valid JSON: number overflow parsing '1e999'"},
      {std::string(100, '[') + std::string(100, ']'), "nested deeper than 64 levels"},
      {R"({"$datetime":"2001-13-01T00:00:00.000"})",
       "$datetime: \"2001-13-01T00:00:00.000\" is no date-time"},
      {R"({"$datetime":5})", "$datetime: a date-time is written as text"},
      {R"({"a":[{"$bytes":1}]})", "a[0].$bytes: a byte stream is written as base64"},
      {R"({"$bytes":"!!!!"})", "$bytes: \"$bytes\" holds no valid base64"},
      {R"({"$bytes":"AAE"})", "no valid base64"},
      {R"({"$bytes":"AA==","x":1})", "\"$bytes\" stands alone in its object"},
      {R"({"$date":"2001-01-01"})", "unknown form \"$date\""},
      {R"({"$changes":{}})", "$changes: \"$changes\" takes an array"},
      {R"({"$changes":[{"upsert":{}}]})", "$changes[0]: unknown change \"upsert\""},
      {R"({"$changes":[{"insert":{},"delete":{}}]})", "$changes[0]: a change is one of"},
      {R"({"$changes":[{"update":{"old":{}}}]})", "$changes[0].update: an update is"},
      {R"({"$changes":[{"delete":5}]})", "$changes[0].delete: a row is an object"},
      {R"({"$changes":[{"insert":{"A":1}},{"delete":{"A":"x"}}]})",
       "the field \"A\" holds both integer and text values"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Json);
    try {
      ValueFromJson(c.Json);
      ADD_FAILURE() << "accepted";
    } catch (const TJsonError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.Error));
    }
  }
}

TEST(JsonValue, FieldArguments) {
  EXPECT_EQ(ParseFieldArgument("user=\"admin\""),
            (std::pair<std::string, TValue>("user", "admin")));
  EXPECT_EQ(ParseFieldArgument("n=-5"), (std::pair<std::string, TValue>("n", -5)));
  EXPECT_EQ(ParseFieldArgument("a=\"x=y\""), (std::pair<std::string, TValue>("a", "x=y")));
  const std::pair<std::string, std::string> bad[] = {
      {"user", "\"user\" is not NAME=VALUE"},
      {"=1", "\"=1\" is not NAME=VALUE"},
      {"user=admin", "field \"user\": not valid JSON"},
      {"user=admin", "in double quotes: user='\"admin\"'"},
      {"n=", "field \"n\": not valid JSON"},
  };
  for (const auto& [arg, error] : bad) {
    SCOPED_TRACE(arg);
    try {
      ParseFieldArgument(arg);
      ADD_FAILURE() << "accepted";
    } catch (const TJsonError& e) {
      EXPECT_THAT(e.what(), HasSubstr(error));
    }
  }
}

}  // namespace
}  // namespace talvenor::cli
