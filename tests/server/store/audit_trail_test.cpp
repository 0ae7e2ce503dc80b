#include "server/store/audit_trail.h"

#include "tables_fixture.h"

namespace talvenor::store::testing {
namespace {

using StoreAuditTrail = TablesFixture;

// A row as if written `days_ago` days (and `ms_later` milliseconds) before now.
void Backdated(TDBPool& pool, const std::string& target, double days_ago) {
  TDBConnection c(pool);
  std::string created =
      TDateTime::Now().AddMs(-static_cast<int64_t>(days_ago * TDateTime::kDayMs)).ToString();
  *c << "INSERT INTO AUDIT (CREATED, ACTOR, KIND, TARGET) VALUES (:c, 'admin', 'cache.clear', :t)",
      soci::use(created), soci::use(target);
}

TEST_F(StoreAuditTrail, AStoreMadeBeforeTheTrailGetsItAtStart) {
  engine_.reset();
  Sql("DROP TABLE AUDIT");
  engine_ = std::make_unique<TEngine>(*pool_, Options());
  engine_->Audit().RecordOrThrow({"admin", "cache.clear", "chat", "x"});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM AUDIT"), 1);
  // A second start finds it and keeps its rows.
  engine_ = std::make_unique<TEngine>(*pool_, Options());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM AUDIT"), 1);
}

TEST_F(StoreAuditTrail, RetentionRemovesExactlyTheRowsPastThePeriod) {
  const struct {
    const char* Target;
    double DaysAgo;
    bool Kept;
  } rows[] = {
      {"years ago", 800, false},     {"a day past", 31, false},
      {"a minute past", 30.001, false}, {"a minute within", 29.999, true},
      {"yesterday", 1, true},        {"now", 0, true},
  };
  for (const auto& r : rows) Backdated(*pool_, r.Target, r.DaysAgo);

  EXPECT_EQ(engine_->Audit().Sweep(0), 0);  // 0 keeps everything
  EXPECT_EQ(Count("SELECT COUNT(*) FROM AUDIT"), 6);
  EXPECT_EQ(engine_->Audit().Sweep(30), 3);
  for (const auto& r : rows)
    EXPECT_EQ(Count("SELECT COUNT(*) FROM AUDIT WHERE TARGET = '" + std::string(r.Target) + "'"),
              r.Kept ? 1 : 0)
        << r.Target;
}

TEST_F(StoreAuditTrail, ReadingGivesTheNewestFirstAndMarksACutAnswer) {
  for (int i = 0; i < 5; ++i) Backdated(*pool_, "row " + std::to_string(i), 5 - i);
  Backdated(*pool_, "outside", 20);
  TAuditFilter f;
  f.Start = TDateTime::Now().AddDays(-10);
  f.End = TDateTime::Now();
  f.Limit = 3;
  TAuditPage page = engine_->Audit().Read(f);
  EXPECT_TRUE(page.Cut);
  EXPECT_EQ(Column(page.Rows, "TARGET"), (std::vector<std::string>{"row 4", "row 3", "row 2"}));
  f.Limit = 5;
  page = engine_->Audit().Read(f);
  EXPECT_FALSE(page.Cut);
  EXPECT_EQ(page.Rows.RowCount(), 5u);
  // A kind filter is a word of the list's form, never a pattern of the store's.
  f.Kind = "%";
  EXPECT_THROW(engine_->Audit().Read(f), TEngineError);
}

}  // namespace
}  // namespace talvenor::store::testing
