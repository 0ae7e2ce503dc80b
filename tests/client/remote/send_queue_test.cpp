// The send queue's rows, and packed messages both ways.

#include <gtest/gtest.h>

#include "client/remote/portal/login_id.h"
#include "client/remote/portal/packed_message.h"
#include "client/remote/portal/send_queue.h"
#include "common/codec.h"
#include "net/compression.h"

namespace talvenor::remote {
namespace {

using K = TStoredRow::TKind;

TFunction Msg(int n) {
  return TFunction("m", {{"n", n}});
}

TEST(SendQueue, ConsecutiveMessagesToOneTargetShareARow) {
  struct TStep {
    char op;  // 'u' to a user, 'g' to my group, 's' add member
    const char* target;
  };
  struct TCase {
    const char* name;
    std::vector<TStep> steps;
    std::vector<size_t> messages_per_row;  // 0 for a membership row
  };
  const TCase cases[] = {
      {"same user", {{'u', "ivanov"}, {'u', "ivanov"}, {'u', "IVANOV"}}, {3}},
      {"another user", {{'u', "ivanov"}, {'u', "petrov"}, {'u', "ivanov"}}, {1, 1, 1}},
      {"user then group of that name", {{'u', "desk"}, {'g', "desk"}}, {1, 1}},
      {"membership in between", {{'g', "desk"}, {'s', "desk"}, {'g', "desk"}}, {1, 0, 1}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TSendQueue q;
    int n = 0;
    for (const TStep& s : c.steps) {
      if (s.op == 's')
        q.Membership(K::AddMember, s.target, "petrov");
      else
        q.Send(s.op == 'g', s.target, Msg(++n));
    }
    ASSERT_EQ(q.Rows().size(), c.messages_per_row.size());
    for (size_t i = 0; i < q.Rows().size(); ++i)
      EXPECT_EQ(q.Rows()[i].Messages.size(), c.messages_per_row[i]) << "row " << i;
  }
}

TEST(SendQueue, RowsBecomeThePutDataSetWithPackedMessages) {
  TSendQueue q;
  q.Send(false, "ivanov", Msg(1));
  q.Send(false, "ivanov", Msg(2));
  q.Send(true, "desk", Msg(3));
  q.Membership(K::Leave, "file", "admin");
  const TDataSet p = BuildPutRows(q.Take(), 9);
  EXPECT_TRUE(q.Empty());
  ASSERT_EQ(p.RowCount(), 3u);
  EXPECT_EQ(p.Cell(0, "to").AsText(), "ivanov");
  EXPECT_EQ(p.Cell(0, "d").Kind(), TValueKind::String);
  const auto two = UnpackMessages(p.Cell(0, "d").TextRef());
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1], Msg(2));
  // A single message travels as the record itself, not as an array of one.
  const TValue one = Decode(net::Inflate(p.Cell(1, "d").TextRef(), 1 << 20));
  EXPECT_EQ(one.Kind(), TValueKind::Function);
  EXPECT_EQ(p.Cell(1, "fn").AsText(), "desk");
  EXPECT_EQ(p.Cell(2, "t").AsText(), "file");
  EXPECT_EQ(p.Cell(2, "user").AsText(), "admin");
  EXPECT_TRUE(p.Cell(2, "d").IsNull());
  // The data set survives the wire encoding.
  EXPECT_EQ(Decode(Encode(TValue(p))).AsDataSet(), p);
}

TEST(PackedMessage, MalformedOrOversizedInputIsRefused) {
  const std::string ok = PackMessages(TArray{Msg(1), TValue("skipped"), Msg(2)}, -1);
  EXPECT_EQ(UnpackMessages(ok).size(), 2u);
  const std::string bomb = net::Deflate(Encode(TValue(std::string(4 << 20, 'a'))), 9);
  struct TCase {
    const char* name;
    std::string packed;
    size_t limit;
  };
  const TCase cases[] = {
      {"not deflated", "plain bytes", kMaxUnpackedBytes},
      {"deflated garbage", net::Deflate("\xc1\xc1\xc1"), kMaxUnpackedBytes},
      {"not a function record", PackMessages(TValue(TRecord{{"a", 1}}), -1), kMaxUnpackedBytes},
      {"inflates past the limit", bomb, size_t{1} << 20},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(UnpackMessages(c.packed, c.limit), TPackError);
  }
}

TEST(LoginId, FreshUpperCaseHexEachTime) {
  const std::string a = NewLoginID(), b = NewLoginID();
  EXPECT_NE(a, b);
  ASSERT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789ABCDEF"), std::string::npos) << a;
}

}  // namespace
}  // namespace talvenor::remote
