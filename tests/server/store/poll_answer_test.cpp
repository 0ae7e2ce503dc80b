#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/codec.h"
#include "net/compression.h"
#include "server/store/poll_answer.h"
#include "server/store/push_records.h"
#include "store_fixture.h"

namespace talvenor::store::testing {
namespace {

using PollAnswerParts = TempFolder;

std::string JoinPlain(const net::TEncodedParts& parts) {
  std::string out;
  for (const net::TEncodedPartRef& p : parts) out += p->Plain();
  return out;
}

std::string JoinDeflated(const net::TEncodedParts& parts, int level) {
  std::vector<const net::TDeflatedPart*> deflated;
  for (const net::TEncodedPartRef& p : parts) deflated.push_back(&p->Deflated(level));
  return net::JoinDeflated(deflated);
}

TRecord Chat(int n) {
  return ChatPush("admin", "text " + std::to_string(n), TDateTime::FromMs(1000 * n));
}

// A table push above the size that makes it a part of its own.
TRecord BigTable(const std::string& name) {
  TRecord r = TablePush(name, TDataSet());
  r.Append("rows", std::string(kSharedPartBytes + 100, 'r'));
  return r;
}

// Whatever mix of small and large records a batch holds, its parts join, plain or deflated,
// into the one answer {data: [records in order], check}.
TEST(PollAnswer, PartsJoinIntoTheAnswerInOrder) {
  struct Case {
    const char* what;
    std::vector<TRecord> records;
  };
  const std::vector<Case> cases = {
      {"no record", {}},
      {"small records", {Chat(1), Chat(2), Chat(3)}},
      {"a table first", {BigTable("USERS"), Chat(1)}},
      {"a table between chat", {Chat(1), BigTable("USERS"), Chat(2)}},
      {"tables side by side, last", {Chat(1), BigTable("USERS"), BigTable("BASES")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TEncodedBatch batch;
    batch.Check = TDateTime::FromMs(123456);
    TArray data;
    for (const TRecord& r : c.records) {
      batch.Records.push_back(EncodeRecord(TValue(r)));
      data.push_back(TValue(r));
    }
    TRecord expected;
    expected.Append("data", std::move(data));
    expected.Append("check", batch.Check);

    const net::TEncodedParts parts = PollAnswer(batch);
    const std::string plain = JoinPlain(parts);
    EXPECT_EQ(Decode(plain), TValue(expected));
    EXPECT_EQ(net::Inflate(JoinDeflated(parts, 1), plain.size()), plain);
    for (const net::TEncodedPartRef& p : parts) EXPECT_FALSE(p->Plain().empty());
  }
}

// A table queued once for many users reaches each of their answers as the same part, so it
// is deflated once however many answers carry it; the chat around it is each user's own.
TEST_F(PollAnswerParts, ASharedTableIsOnePartInEveryAnswer) {
  TPushQueue q(dir_, {});
  TSharedPush users = q.StoreShared("USERS", Encode(TValue(BigTable("USERS"))));
  for (int uid : {1, 2}) {
    q.Append(uid, Chat(uid));
    ASSERT_TRUE(q.AppendShared(uid, users));
  }
  const auto a = q.TakeEncoded(1, TDateTime()), b = q.TakeEncoded(2, TDateTime());
  ASSERT_TRUE(a && b);
  const net::TEncodedParts pa = PollAnswer(*a), pb = PollAnswer(*b);
  ASSERT_EQ(pa.size(), 3u);
  ASSERT_EQ(pb.size(), 3u);
  EXPECT_EQ(pa[1], pb[1]);
  EXPECT_NE(pa[0], pb[0]);
  EXPECT_EQ(&pa[1]->Deflated(1), &pb[1]->Deflated(1));

  const TArray data = Decode(JoinPlain(pb)).AsRecord().Get("data").AsArray();
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0], TValue(Chat(2)));
  EXPECT_EQ(data[1], TValue(BigTable("USERS")));
}

}  // namespace
}  // namespace talvenor::store::testing
