#include "server/store/store_copy.h"

#include <soci/soci.h>

#include <cctype>
#include <filesystem>
#include <limits>
#include <stdexcept>

#include "server/store/db_pool.h"
#include "server/store/schema.h"
#include "server/store/sql_rows.h"

namespace talvenor::store {

namespace {

// Rows read from the source at a time: memory stays flat however large the store.
constexpr int kBatch = 2000;

// Rows the store numbers itself on insert; the copy gives them the numbers they had.
bool StoreNumbersRows(const TTableDef& t) {
  return &t == &kMessagesTable || &t == &kUsersBasesTable || &t == &kAuditTable;
}

int64_t CountRows(soci::session& s, const TTableDef& t) {
  long long n = 0;
  s << "SELECT COUNT(*) FROM " + std::string(t.Name), soci::into(n);
  return n;
}

// What the target needs around rows whose numbers the store would otherwise choose.
void BeforeNumberedRows(soci::session& to, TDialect d, const TTableDef& t) {
  if (d == TDialect::MSSQL) to << "SET IDENTITY_INSERT " + std::string(t.Name) + " ON";
}

void AfterNumberedRows(soci::session& to, TDialect d, const TTableDef& t) {
  const std::string table(t.Name), key(t.Columns[0].Name);
  if (d == TDialect::MSSQL) {
    to << "SET IDENTITY_INSERT " + table + " OFF";
  } else if (d == TDialect::PostgreSQL) {
    // The next number the store gives is past the highest copied one. (The column's name is
    // taken literally there, and PostgreSQL keeps unquoted names in lower case.)
    std::string column = key;
    for (char& ch : column) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    to << "SELECT setval(pg_get_serial_sequence('" + table + "', '" + column + "'), COALESCE(MAX(" +
              key + "), 0) + 1, false) FROM " + table;
  }
  // SQLite moves its AUTOINCREMENT counter past every number inserted.
}

class TTableCopy {
 public:
  TTableCopy(soci::session& from, soci::session& to, const TTableDef& table)
      : from_(from), to_(to), table_(table), fd_(DialectOf(from)), td_(DialectOf(to)),
        n_(table.Columns.size()), ints_(n_), texts_(n_), inds_(n_, soci::i_ok) {}

  int64_t Run(const TCopyProgress& progress) {
    const std::string name(table_.Name);
    std::string columns, names, values;
    for (size_t i = 0; i < n_; ++i) {
      const TColumnDef& c = table_.Columns[i];
      if (i) {
        columns += ", ";
        names += ", ";
        values += ", ";
      }
      columns += SelectExpr(fd_, c.Kind, c.Name);
      names += c.Name;
      const std::string param = ":c" + std::to_string(i);
      values += c.Kind == TValueKind::Bytes ? BytesParamExpr(td_, param) : param;
    }
    // Tables keyed by a number are read in batches along it; the others are a few rows.
    const bool batched = table_.Columns[0].Kind == TValueKind::Integer;
    const std::string key(table_.Columns[0].Name);
    const std::string query =
        batched ? FirstRowsQuery(fd_, columns,
                                 "FROM " + name + " WHERE " + key + " > :last ORDER BY " + key,
                                 kBatch)
                : "SELECT " + columns + " FROM " + name + " ORDER BY " + key;

    int last = std::numeric_limits<int>::min();
    soci::statement select(from_);
    select.alloc();
    select.prepare(query);
    for (size_t i = 0; i < n_; ++i) {
      if (IsNumber(i))
        select.exchange(soci::into(ints_[i], inds_[i]));
      else
        select.exchange(soci::into(texts_[i], inds_[i]));
    }
    if (batched) select.exchange(soci::use(last, "last"));
    select.define_and_bind();

    soci::statement insert(to_);
    insert.alloc();
    insert.prepare("INSERT INTO " + name + " (" + names + ") VALUES (" + values + ")");
    for (size_t i = 0; i < n_; ++i) {
      const std::string param = "c" + std::to_string(i);
      if (IsNumber(i))
        insert.exchange(soci::use(ints_[i], inds_[i], param));
      else
        insert.exchange(soci::use(texts_[i], inds_[i], param));
    }
    insert.define_and_bind();

    int64_t rows = 0;
    for (;;) {
      int in_batch = 0;
      select.execute();
      while (select.fetch()) {
        Convert();
        insert.execute(true);
        if (batched) last = ints_[0];
        ++rows;
        ++in_batch;
      }
      if (progress) progress(table_.Name, rows);
      if (!batched || in_batch < kBatch) break;
    }
    return rows;
  }

 private:
  bool IsNumber(size_t i) const {
    const TValueKind k = table_.Columns[i].Kind;
    return k == TValueKind::Integer || k == TValueKind::Boolean;
  }

  // From the form the source hands a value over in to the form the target takes.
  void Convert() {
    for (size_t i = 0; i < n_; ++i) {
      if (inds_[i] == soci::i_null) continue;
      const TColumnDef& c = table_.Columns[i];
      std::string& text = texts_[i];
      if (c.Kind == TValueKind::DateTime) {
        // Other writers may have kept fewer fractional digits; every kind reads this form.
        const TValue v = StoredDateTime(text);
        if (v.IsNull())
          throw std::runtime_error("table " + std::string(table_.Name) + ", column " +
                                   std::string(c.Name) + ": \"" + text + "\" is no date");
        text = v.AsDateTime().ToString();
      } else if (c.Kind == TValueKind::Bytes) {
        if (fd_ == TDialect::SQLite && td_ != TDialect::SQLite)
          text = HexOfBytes(text);
        else if (fd_ != TDialect::SQLite && td_ == TDialect::SQLite)
          text = BytesOfHex(text);
      }
    }
  }

  soci::session& from_;
  soci::session& to_;
  const TTableDef& table_;
  const TDialect fd_, td_;
  const size_t n_;
  std::vector<int> ints_;
  std::vector<std::string> texts_;
  std::vector<soci::indicator> inds_;
};

void RemoveSqliteFiles(const std::string& file) {
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    std::filesystem::remove(file + suffix, ec);
}

}  // namespace

std::vector<TCopiedTable> CopyStore(TDBPool& source, TDBPool& target,
                                    const TCopyProgress& progress) {
  TDBConnection from(source);
  const TDialect fd = DialectOf(*from);
  // One view of the source for the whole copy, also while its server runs.
  soci::transaction read(*from);
  if (fd == TDialect::PostgreSQL)
    *from << "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY";

  std::unique_ptr<soci::session> to = target.OpenNewStore();
  const TDialect td = DialectOf(*to);
  std::vector<TCopiedTable> copied;
  try {
    soci::transaction write(*to);
    target.CreateTables(*to);
    // The creation script's first user: the copy brings the source's users instead.
    const auto tables = StoredTables();
    for (auto it = tables.rbegin(); it != tables.rend(); ++it)
      *to << "DELETE FROM " + std::string((*it)->Name);
    for (const TTableDef* t : tables) {
      const bool numbered = StoreNumbersRows(*t);
      if (numbered) BeforeNumberedRows(*to, td, *t);
      TTableCopy copy(*from, *to, *t);
      const int64_t rows = copy.Run(progress);
      if (numbered) AfterNumberedRows(*to, td, *t);
      const int64_t in_source = CountRows(*from, *t), in_target = CountRows(*to, *t);
      if (rows != in_source || in_target != in_source)
        throw std::runtime_error("table " + std::string(t->Name) + ": " +
                                 std::to_string(in_source) + " rows in the source, " +
                                 std::to_string(in_target) + " in the copy");
      copied.push_back({std::string(t->Name), rows});
    }
    write.commit();
    target.FinishNewStore(*to);
    if (td == TDialect::PostgreSQL) *to << "ANALYZE";
  } catch (...) {
    to.reset();
    if (target.Type() == dbtSQLite) RemoveSqliteFiles(target.Settings().Database);
    throw;
  }
  return copied;
}

}  // namespace talvenor::store
