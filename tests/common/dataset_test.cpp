#include <gtest/gtest.h>

#include "common/codec.h"
#include "common/value.h"

namespace talvenor {
namespace {

TDataSet Users() {
  TDataSet ds;
  ds.AddField("UID", TValueKind::Integer, 0, true);
  ds.AddField("LOGIN", TValueKind::Text, 50);
  ds.AddField("PHOTO", TValueKind::Bytes);
  ds.Append({1, "admin", TValue()});
  ds.Append({2, "ivanov", TValue()});
  ds.Append({3, "petrov", TValue()});
  return ds;
}

TEST(DataSet, EditsAreLoggedWithOldAndNewRows) {
  TDataSet ds = Users();
  EXPECT_FALSE(ds.HasChanges());  // rows added before tracking are the base, not edits
  ds.TrackChanges = true;
  ds.Append({4, "sidorov"});
  ds.SetCell(1, "login", "IVANOV");
  ds.Update(0, ds.Rows[0]);  // no change, no log entry
  ds.Delete(2);

  ASSERT_EQ(ds.Changes.size(), 3u);
  EXPECT_EQ(ds.Changes[0].Kind, TChangeKind::Insert);
  EXPECT_EQ(ds.Changes[0].NewRow, (TRow{4, "sidorov", TValue()}));
  EXPECT_EQ(ds.Changes[1].Kind, TChangeKind::Update);
  EXPECT_EQ(ds.Changes[1].OldRow, (TRow{2, "ivanov", TValue()}));
  EXPECT_EQ(ds.Changes[1].NewRow, (TRow{2, "IVANOV", TValue()}));
  EXPECT_EQ(ds.Changes[2].Kind, TChangeKind::Delete);
  EXPECT_EQ(ds.Changes[2].OldRow, (TRow{3, "petrov", TValue()}));
  EXPECT_THROW(ds.SetCell(0, "NOPE", 1), TValueError);
  EXPECT_THROW(ds.Delete(10), TValueError);
}

// The client's edits travel as a change set and are replayed on another copy.
TEST(DataSet, ChangeSetTravelsAndReplays) {
  TDataSet client = Users();
  TDataSet server = Users();
  client.TrackChanges = true;
  client.Append({4, "new"});
  client.SetCell(3, "LOGIN", "newer");  // an insert then an update of the same row
  client.SetCell(0, "PHOTO", TValue::Bytes("\x89PNG"));
  client.Delete(1);

  const TValue wire = Decode(Encode(client.ChangeSet()));
  const TDataSet& cs = wire.AsDataSet();
  EXPECT_TRUE(cs.Rows.empty());
  EXPECT_EQ(cs.Changes, client.Changes);

  server.ApplyChanges(cs);
  EXPECT_EQ(server.Rows, client.Rows);
}

TEST(DataSet, ReplayMatchesColumnsByName) {
  TDataSet other;  // the same columns in another order, and one we do not know
  other.AddField("LOGIN", TValueKind::Text);
  other.AddField("EXTRA", TValueKind::Integer);
  other.AddField("uid", TValueKind::Integer);
  other.TrackChanges = true;
  other.Append({"ivanov", 7, 2});
  other.Update(0, {"renamed", 7, 2});

  TDataSet ds = Users();
  ds.ApplyChanges(other.ChangeSet());
  ASSERT_EQ(ds.RowCount(), 4u);
  EXPECT_EQ(ds.Rows[3], (TRow{2, "ivanov", TValue()}));   // EXTRA has no place here
  EXPECT_EQ(ds.Rows[1], (TRow{2, "renamed", TValue()}));  // the first equal row is changed

  TDataSet missing;
  missing.AddField("UID", TValueKind::Integer);
  missing.Changes.push_back({TChangeKind::Delete, {99}, {}});
  EXPECT_THROW(ds.ApplyChanges(missing), TValueError);
}

TEST(Value, ReadersConvertOnlyWithoutLoss) {
  EXPECT_EQ(TValue().AsInteger(), 0);
  EXPECT_EQ(TValue().AsText(), "");
  EXPECT_EQ(TValue(int64_t{5}).AsInteger(), 5);
  EXPECT_THROW(TValue(int64_t{1} << 40).AsInteger(), TValueError);
  EXPECT_EQ(TValue(2.0).AsInteger(), 2);
  EXPECT_THROW(TValue(2.5).AsInteger(), TValueError);
  EXPECT_EQ(TValue::String("1.0").AsText(), "1.0");
  EXPECT_THROW(TValue("12").AsInteger(), TValueError);
  EXPECT_THROW(TValue(1).AsRecord(), TValueError);

  TRecord r{{"Login", "a"}};
  EXPECT_EQ(r.Get("LOGIN").AsText(), "a");
  EXPECT_TRUE(r.Get("missing").IsNull());
  r["login"] = "b";
  EXPECT_EQ(r.size(), 1u);
  TRecord cyr{{"Имя", 1}};
  EXPECT_TRUE(cyr.Has("иМЯ"));
}

TEST(Value, CopiesAreDeep) {
  TValue a = TRecord{{"list", TArray{1, 2}}};
  TValue b = a;
  b.AsRecord()["list"].AsArray().push_back(3);
  EXPECT_EQ(a.AsRecord().Get("list").AsArray().size(), 2u);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace talvenor
