#include <atomic>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "common/codec.h"
#include "server/store/push_queue.h"
#include "server/store/push_records.h"
#include "store_fixture.h"

namespace talvenor::store::testing {
namespace {

using Queue = TempFolder;

TRecord Msg(int n) {
  return ChatPush("admin", "сообщение " + std::to_string(n), TDateTime());
}

std::vector<int> Numbers(const TPendingBatch& b) {
  std::vector<int> out;
  for (const TValue& v : b.Records) {
    const std::string t = v.AsRecord().Get("text").AsText();
    out.push_back(std::stoi(t.substr(t.rfind(' ') + 1)));
  }
  return out;
}

TEST_F(Queue, ConfirmedBatchIsDeletedUnconfirmedIsSentAgain) {
  TPushQueue q(dir_, {});
  EXPECT_FALSE(q.Take(7, TDateTime()));
  q.Append(7, Msg(1));
  q.Append(7, Msg(2));
  const auto first = q.Take(7, TDateTime());
  ASSERT_TRUE(first);
  EXPECT_EQ(Numbers(*first), (std::vector<int>{1, 2}));

  q.Append(7, Msg(3));                        // queued while the batch is out
  const auto again = q.Take(7, TDateTime());  // the client never got the answer
  ASSERT_TRUE(again);
  EXPECT_EQ(Numbers(*again), (std::vector<int>{1, 2}));
  EXPECT_EQ(again->Check, first->Check);

  const auto next = q.Take(7, first->Check);  // confirms 1 and 2
  ASSERT_TRUE(next);
  EXPECT_EQ(Numbers(*next), (std::vector<int>{3}));
  EXPECT_FALSE(q.Take(7, next->Check));
  EXPECT_FALSE(fs::exists(dir_ / "7.msgs"));
  EXPECT_FALSE(fs::exists(dir_ / "7.msg"));
}

// With stamps of 2-second resolution, a batch made right after a confirmation could carry
// the confirmed stamp; lost in transit, it would count as delivered and be deleted.
TEST_F(Queue, TwoBatchesInOneSecondWithTheSecondAnswerLostLoseNothing) {
  auto q = std::make_unique<TPushQueue>(dir_, TStoreLog{});
  q->Append(3, Msg(1));
  const auto b1 = q->Take(3, TDateTime());
  ASSERT_TRUE(b1);
  q->Append(3, Msg(2));
  const auto b2 = q->Take(3, b1->Check);  // the answer with b2 is lost
  ASSERT_TRUE(b2);
  EXPECT_GT(b2->Check, b1->Check);
  const auto retry = q->Take(3, b1->Check);  // the client still holds b1's check
  ASSERT_TRUE(retry);
  EXPECT_EQ(Numbers(*retry), (std::vector<int>{2}));

  // Stamps stay later than the client's check across a restart of the server as well.
  q = std::make_unique<TPushQueue>(dir_, TStoreLog{});
  q->Append(3, Msg(3));
  const TDateTime far = b2->Check.AddDays(1);  // as if the clock had gone back since
  const auto b3 = q->Take(3, b2->Check);
  ASSERT_TRUE(b3);
  EXPECT_EQ(Numbers(*b3), (std::vector<int>{3}));
  q->Append(3, Msg(4));
  const auto b4 = q->Take(3, far);
  ASSERT_TRUE(b4);
  EXPECT_GT(b4->Check, far);
  const auto b4again = q->Take(3, b3->Check);
  ASSERT_TRUE(b4again);
  EXPECT_EQ(Numbers(*b4again), (std::vector<int>{4}));
}

TEST_F(Queue, TornRecordIsDroppedAndTheRecordsAroundItKept) {
  auto log = std::make_shared<LogLines>();
  TPushQueue q(dir_, [log](std::string_view t) { (*log)(t); });
  q.Append(5, Msg(1));
  q.Append(5, Msg(2));
  const fs::path file = dir_ / "5.msg";
  const auto whole = fs::file_size(file);
  q.Append(5, Msg(3));
  // A crash in the middle of appending 3, and a push appended after the restart.
  fs::resize_file(file, whole + (fs::file_size(file) - whole) / 2);
  q.Append(5, Msg(4));

  const auto b = q.Take(5, TDateTime());
  ASSERT_TRUE(b);
  EXPECT_EQ(Numbers(*b), (std::vector<int>{1, 2, 4}));
  EXPECT_TRUE(log->Has("5.msgs"));

  // A file cut inside its last frame keeps everything before it.
  q.Append(5, Msg(5));
  q.Append(5, Msg(6));
  fs::resize_file(file, fs::file_size(file) - 3);
  const auto c = q.Take(5, b->Check);
  ASSERT_TRUE(c);
  EXPECT_EQ(Numbers(*c), (std::vector<int>{5}));
}

TEST_F(Queue, PushThatCannotBeWrittenIsLogged) {
  auto log = std::make_shared<LogLines>();
  TPushQueue q(dir_, [log](std::string_view t) { (*log)(t); });
  fs::create_directory(dir_ / "9.msg");  // in the way of the file, even for root
  EXPECT_FALSE(q.Append(9, Msg(1)));
  EXPECT_TRUE(log->Has("9.msg"));
}

TEST_F(Queue, EveryPushOfManyThreadsIsDeliveredInOrderPerSender) {
  TPushQueue q(dir_, {});
  constexpr int kSenders = 4, kUsers = 3, kPerSender = 400;
  std::atomic<int> running{kSenders};
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s)
    senders.emplace_back([&, s] {
      for (int i = 0; i < kPerSender; ++i) q.Append(i % kUsers, TRecord{{"from", s}, {"n", i}});
      --running;
    });
  std::map<std::pair<int, int>, std::vector<int>> got;  // (user, sender) -> numbers
  TDateTime check[kUsers];
  std::set<int64_t> lost;
  int total = 0;
  for (bool last_round = false;;) {
    const bool done = running == 0;
    for (int u = 0; u < kUsers; ++u) {
      // A few batches are "lost" and must come again whole.
      for (auto b = q.Take(u, check[u]); b; b = q.Take(u, check[u])) {
        if (b->Check.Ms() % 5 == 0 && lost.insert(b->Check.Ms()).second) continue;
        for (const TValue& v : b->Records)
          got[{u, v.AsRecord().Get("from").AsInteger()}].push_back(
              v.AsRecord().Get("n").AsInteger());
        total += static_cast<int>(b->Records.size());
        check[u] = b->Check;
      }
    }
    if (last_round) break;
    last_round = done;
  }
  for (auto& t : senders) t.join();
  ASSERT_EQ(total, kSenders * kPerSender);
  for (int u = 0; u < kUsers; ++u)
    for (int s = 0; s < kSenders; ++s) {
      std::vector<int> expected;
      for (int i = u; i < kPerSender; i += kUsers) expected.push_back(i);
      EXPECT_EQ((got[{u, s}]), expected) << "user " << u << " sender " << s;
    }
}

// A table push of about 10 KB.
TRecord Table(const std::string& name, int version) {
  TRecord r = TablePush(name, TDataSet());
  r.Append("version", version);
  r.Append("rows", std::string(10000, 'r'));
  return r;
}

std::vector<std::string> Kinds(const TPendingBatch& b) {
  std::vector<std::string> out;
  for (const TValue& v : b.Records) {
    const TRecord& r = v.AsRecord();
    out.push_back(r.Has("table")
                      ? r.Get("table").AsText() + std::to_string(r.Get("version").AsInteger())
                      : r.Get("text").AsText());
  }
  return out;
}

// A table for many users is kept once; a newer one of the same table supersedes an older one
// not handed out yet, where the newer one stands; chat around them keeps its order.
TEST_F(Queue, SharedPushIsKeptOnceAndANewerOneSupersedesTheOlder) {
  TPushQueue q(dir_, {});
  {
    TSharedPush users1 = q.StoreShared("USERS", Encode(TValue(Table("USERS", 1))));
    for (int uid = 1; uid <= 50; ++uid) ASSERT_TRUE(q.AppendShared(uid, users1));
  }
  for (int uid = 1; uid <= 50; ++uid) {
    SCOPED_TRACE(uid);
    EXPECT_FALSE(fs::exists(dir_ / (std::to_string(uid) + ".msg")));  // nothing on disk
  }

  q.Append(1, Msg(1));
  TSharedPush bases = q.StoreShared("BASES", Encode(TValue(Table("BASES", 1))));
  q.AppendShared(1, bases);
  q.Append(1, Msg(2));
  TSharedPush users2 = q.StoreShared("USERS", Encode(TValue(Table("USERS", 2))));
  q.AppendShared(1, users2);
  q.Append(1, Msg(3));

  const auto b = q.Take(1, TDateTime());
  ASSERT_TRUE(b);
  EXPECT_EQ(Kinds(*b), (std::vector<std::string>{"сообщение 1", "BASES1", "сообщение 2", "USERS2",
                                                 "сообщение 3"}));
  const auto again = q.Take(1, TDateTime());  // not confirmed: the same batch again
  ASSERT_TRUE(again);
  EXPECT_EQ(Kinds(*again), Kinds(*b));

  // Version 1 of USERS is still due to users 2..50; it goes once the last has confirmed it.
  EXPECT_FALSE(q.Take(1, b->Check));
  EXPECT_EQ(q.SharedCount(), 3u);
  for (int uid = 2; uid <= 50; ++uid) {
    const auto other = q.Take(uid, TDateTime());
    ASSERT_TRUE(other);
    EXPECT_EQ(Kinds(*other), std::vector<std::string>{"USERS1"});
    EXPECT_FALSE(q.Take(uid, other->Check));
  }
  EXPECT_EQ(q.SharedCount(), 2u);  // the handles still held here
}

// A user who signs in gets every table in its login result: what was queued for it before
// is skipped, what comes after is not. Tables queued by an earlier run are gone; the chat
// around them is not.
TEST_F(Queue, SharedPushesBeforeASignInOrOfAnEarlierRunAreLeftOut) {
  {
    TPushQueue q(dir_, {});
    TSharedPush t = q.StoreShared("USERS", Encode(TValue(Table("USERS", 1))));
    q.AppendShared(4, t);
    q.Append(4, Msg(1));
    q.AppendShared(5, t);
  }
  TPushQueue q(dir_, {});
  const auto b = q.Take(4, TDateTime());
  ASSERT_TRUE(b);
  EXPECT_EQ(Kinds(*b), std::vector<std::string>{"сообщение 1"});
  EXPECT_FALSE(q.Take(5, TDateTime()));

  TSharedPush before = q.StoreShared("USERS", Encode(TValue(Table("USERS", 2))));
  q.AppendShared(6, before);
  q.DropShared(6);
  TSharedPush after = q.StoreShared("BASES", Encode(TValue(Table("BASES", 3))));
  q.AppendShared(6, after);
  q.AppendShared(6, before);  // queued after the sign-in: kept, whenever it was made
  const auto c = q.Take(6, TDateTime());
  ASSERT_TRUE(c);
  EXPECT_EQ(Kinds(*c), (std::vector<std::string>{"BASES3", "USERS2"}));
}

// A batch that holds tables only has no file; until it is confirmed it goes out again as it
// was, and what is queued meanwhile (chat, a newer table) waits for the next batch, in order.
// A sign-in drops such a batch, and the next one follows without a confirmation.
TEST_F(Queue, ABatchOfTablesOnlyIsSentAgainUntilConfirmed) {
  TPushQueue q(dir_, {});
  TSharedPush users1 = q.StoreShared("USERS", Encode(TValue(Table("USERS", 1))));
  q.AppendShared(8, users1);
  const auto b = q.Take(8, TDateTime());
  ASSERT_TRUE(b);
  EXPECT_EQ(Kinds(*b), std::vector<std::string>{"USERS1"});
  EXPECT_FALSE(fs::exists(dir_ / "8.msgs"));

  q.Append(8, Msg(1));
  TSharedPush users2 = q.StoreShared("USERS", Encode(TValue(Table("USERS", 2))));
  q.AppendShared(8, users2);
  q.Append(8, Msg(2));
  const auto again = q.Take(8, TDateTime());  // the answer was lost
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Check, b->Check);
  EXPECT_EQ(Kinds(*again), std::vector<std::string>{"USERS1"});

  const auto next = q.Take(8, b->Check);
  ASSERT_TRUE(next);
  EXPECT_GT(next->Check, b->Check);
  EXPECT_EQ(Kinds(*next), (std::vector<std::string>{"сообщение 1", "USERS2", "сообщение 2"}));
  const auto resent = q.Take(8, b->Check);  // a file batch with a table in it, again
  ASSERT_TRUE(resent);
  EXPECT_EQ(Kinds(*resent), Kinds(*next));
  EXPECT_FALSE(q.Take(8, next->Check));
  EXPECT_EQ(q.SharedCount(), 2u);  // the handles held here

  q.AppendShared(8, users2);
  const auto dropped = q.Take(8, next->Check);
  ASSERT_TRUE(dropped);
  q.DropShared(8);  // signed in again before confirming it
  q.Append(8, Msg(3));
  const auto after = q.Take(8, next->Check);
  ASSERT_TRUE(after);
  EXPECT_GT(after->Check, dropped->Check);
  EXPECT_EQ(Kinds(*after), std::vector<std::string>{"сообщение 3"});
  EXPECT_FALSE(q.Take(8, after->Check));
}

}  // namespace
}  // namespace talvenor::store::testing
