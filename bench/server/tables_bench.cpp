// The data sets and table changes at the size of a large installation: 10,000 users, 5,000
// IBs and 50,000 assignments. Builders with the encoded size of what they build, an
// administrator's login result built and encoded, the history of a user with 100,000
// stored messages, and a change set of 1,000 changes.

#include <benchmark/benchmark.h>
#include <soci/soci.h>
#include <unistd.h>

#include <filesystem>

#include "common/codec.h"
#include "net/compression.h"
#include "platform/allocator.h"
#include "server/store/data_sets.h"
#include "server/store/db_pool.h"
#include "server/store/engine.h"
#include "server/store/messages.h"
#include "server/store/password.h"
#include "server/store/table_changes.h"

namespace talvenor::store {
namespace {

namespace fs = std::filesystem;

constexpr int kUsers = 10000;
constexpr int kBases = 5000;
constexpr int kPerUser = 5;  // assignments per user: 50,000 in all
constexpr int kMessages = 100000;
constexpr int kPartners = 10;  // user 2 talks with users 3 .. 12
constexpr const char* kPassword = "Пароль-для-замера";

struct TBenchStore {
  TBenchStore() {
    dir = fs::temp_directory_path() / ("talvenor-tables-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    TDBSettings s;
    s.Database = (dir / "DB.sqlite").string();
    s.ScriptFolder = TALVENOR_SCRIPT_FOLDER;
    TDBPool(s).CreateDatabase(kPassword, TPasswordCost::Cheap());
    pool = std::make_unique<TDBPool>(s);
    Fill();
    TEngineOptions o;
    o.ProgramFolder = dir;
    o.PasswordCost = TPasswordCost::Cheap();
    engine = std::make_unique<TEngine>(*pool, o);
    InstallLoginDataSets(*engine);
  }
  ~TBenchStore() {
    engine.reset();
    pool.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  void Fill() {
    TDBConnection c(*pool);
    soci::transaction tr(*c);
    for (int g = 1; g <= 100; ++g) {
      const std::string cap = "Отдел " + std::to_string(g);
      *c << "INSERT INTO GROUPS_USERS (UID, PID, CAPTION) VALUES (:u, :p, :c)", soci::use(g + 1),
          soci::use(g > 10 ? g % 10 + 2 : 0), soci::use(cap);
    }
    for (int g = 1; g <= 200; ++g) {
      const std::string cap = "Филиал " + std::to_string(g);
      *c << "INSERT INTO GROUPS_BASES (UID, PID, CAPTION) VALUES (:u, :p, :c)", soci::use(g + 1),
          soci::use(g > 20 ? g % 20 + 2 : 0), soci::use(cap);
    }
    {
      int uid = 0, pid = 0;
      std::string login, caption, phone, email;
      soci::statement st =
          (c->prepare << "INSERT INTO USERS (UID, PID, LOGIN, CAPTION, PHONE, EMAIL, BORN, "
                         "ROLE_1C, ROLE_CHAT, LAST_ENTER) VALUES (:u, :p, :l, :c, :ph, :e, "
                         "'1985-03-04 00:00:00.000', 1, 1, '2024-05-06 07:08:09.123')",
           soci::use(uid), soci::use(pid), soci::use(login), soci::use(caption), soci::use(phone),
           soci::use(email));
      for (uid = 2; uid <= kUsers; ++uid) {
        pid = uid % 101;
        login = "user" + std::to_string(uid);
        caption = "Сотрудник Номер " + std::to_string(uid);
        phone = "+7 900 " + std::to_string(1000000 + uid);
        email = login + "@example.org";
        st.execute(true);
      }
    }
    {
      int uid = 0, pid = 0, type = 0;
      std::string caption, file, server, ib;
      soci::statement st =
          (c->prepare << "INSERT INTO BASES (UID, PID, CAPTION, TYPE, P1C_FILE_DB, P1C_83_TYPE, "
                         "P1C_8_SERVER, P1C_8_IB, P1C_83_VERSION) VALUES (:u, :p, :c, :t, :f, 1, "
                         ":s, :i, '8.3.24.1467')",
           soci::use(uid), soci::use(pid), soci::use(caption), soci::use(type), soci::use(file),
           soci::use(server), soci::use(ib));
      for (uid = 1; uid <= kBases; ++uid) {
        pid = uid % 201;
        type = 2 + uid % 5;
        caption = "Бухгалтерия предприятия " + std::to_string(uid);
        file = "/srv/1c/base" + std::to_string(uid);
        server = "srv" + std::to_string(uid % 20) + ".corp.local";
        ib = "acc_" + std::to_string(uid);
        st.execute(true);
      }
    }
    {
      int user = 0, base = 0;
      std::string path;
      soci::statement st = (c->prepare << "INSERT INTO USERS_BASES (USER_UID, BASE_UID, LOGIN, "
                                          "PASS, PATH) VALUES (:u, :b, 'Бухгалтер', '', :p)",
                            soci::use(user), soci::use(base), soci::use(path));
      for (user = 1; user <= kUsers; ++user)
        for (int k = 0; k < kPerUser; ++k) {
          base = (user * 7 + k * 997) % kBases + 1;
          path = "Работа/Отдел " + std::to_string(k);
          st.execute(true);
        }
    }
    {
      int from = 0, to = 0;
      std::string created, text;
      soci::statement st = (c->prepare << "INSERT INTO MESSAGES (CREATED, SENDER_UID, TO_UID, "
                                          "TEXT) VALUES (:c, :f, :t, CAST(:x AS BLOB))",
                            soci::use(created), soci::use(from), soci::use(to), soci::use(text));
      for (int i = 0; i < kMessages; ++i) {
        const int partner = 3 + i % kPartners;
        from = i % 2 ? 2 : partner;
        to = i % 2 ? partner : 2;
        created = TDateTime::FromParts(2024, 1, 1).AddMs(int64_t{i} * 60000).ToString();
        text = "Сообщение номер " + std::to_string(i) + ": добрый день, отчёт готов.";
        st.execute(true);
      }
    }
    tr.commit();
  }

  fs::path dir;
  std::unique_ptr<TDBPool> pool;
  std::unique_ptr<TEngine> engine;
};

TBenchStore& Store() {
  static TBenchStore store;
  return store;
}

template <class Build>
void BuildAndEncode(benchmark::State& state, Build build) {
  TDBPool& pool = *Store().pool;
  size_t bytes = 0, rows = 0;
  for (auto _ : state) {
    TDBConnection c(pool);
    TDataSet ds = build(*c);
    rows = ds.RowCount();
    bytes = Encode(TValue(std::move(ds))).size();
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["encoded_bytes"] = static_cast<double>(bytes);
}

void BM_BuildUsers(benchmark::State& state) {
  BuildAndEncode(state, [](soci::session& s) { return BuildUsers(s); });
}
void BM_BuildAssignments(benchmark::State& state) {
  BuildAndEncode(state, [](soci::session& s) { return BuildAssignments(s); });
}
void BM_BuildBases(benchmark::State& state) {
  BuildAndEncode(state, [](soci::session& s) { return BuildBases(s); });
}
void BM_BuildOwnBases(benchmark::State& state) {
  int uid = 0;
  BuildAndEncode(state, [&uid](soci::session& s) { return BuildOwnBases(s, 2 + uid++ % 9999); });
}
BENCHMARK(BM_BuildUsers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildAssignments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildBases)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildOwnBases)->Unit(benchmark::kMicrosecond);

// The building alone, without encoding, of the biggest set.
void BM_BuildAssignmentsOnly(benchmark::State& state) {
  TDBPool& pool = *Store().pool;
  for (auto _ : state) {
    TDBConnection c(pool);
    benchmark::DoNotOptimize(BuildAssignments(*c));
  }
}
BENCHMARK(BM_BuildAssignmentsOnly)->Unit(benchmark::kMillisecond);

// An administrator's whole login through the engine (a cheap password hash), with the
// result put together and deflated at zlib's default level as the function module sends it
// (the kept tables' parts deflated once); logged out again so that the next login does not
// wait.
void BM_AdminLoginResult(benchmark::State& state) {
  TEngine& engine = *Store().engine;
  size_t bytes = 0;
  int n = 0;
  for (auto _ : state) {
    const std::string sid = "sid-" + std::to_string(n++);
    TLoginAnswer answer;
    TSignIn& sign_in = engine.SignIn();
    sign_in.Complete(sign_in.Check("admin", kPassword, "", sid).User, "admin", sid, answer);
    std::vector<const net::TDeflatedPart*> parts;
    const net::TEncodedParts encoded = answer.Parts();
    for (const net::TEncodedPartRef& p : encoded) parts.push_back(&p->Deflated(-1));
    bytes = net::JoinDeflated(parts).size();
    state.PauseTiming();
    sign_in.Logout("admin", sid);
    state.ResumeTiming();
  }
  state.counters["deflated_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_AdminLoginResult)->Unit(benchmark::kMillisecond)->UseRealTime();

// The administrator's whole answer deflated in one piece at each level, as an answer that is
// not kept in parts is: time against size.
void BM_DeflateAdminAnswer(benchmark::State& state) {
  TEngine& engine = *Store().engine;
  TLoginAnswer answer;
  TSignIn& sign_in = engine.SignIn();
  sign_in.Complete(sign_in.Check("admin", kPassword, "", "deflate").User, "admin", "deflate",
                   answer);
  sign_in.Logout("admin", "deflate");
  std::string plain;
  for (const net::TEncodedPartRef& p : answer.Parts()) plain += p->Plain();
  size_t bytes = 0;
  for (auto _ : state) bytes = net::Deflate(plain, static_cast<int>(state.range(0))).size();
  state.counters["plain_bytes"] = static_cast<double>(plain.size());
  state.counters["deflated_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DeflateAdminAnswer)->DenseRange(1, 9, 1)->Unit(benchmark::kMillisecond);

// A chat user's sign-in as the server answers it, apart from the password hash: the login
// result (the users and user folders tables, kept encoded and deflated), put together as it
// goes out.
void BM_ChatLoginAnswer(benchmark::State& state) {
  TEngine& engine = *Store().engine;
  TSignIn& sign_in = engine.SignIn();
  const TUserCacheRecord user = *engine.Users().FindByLogin("user2");
  size_t encoded = 0, deflated = 0;
  int n = 0;
  for (auto _ : state) {
    const std::string sid = "chat-" + std::to_string(n++);
    TLoginAnswer answer;
    sign_in.Complete(user, "user2", sid, answer);
    const net::TEncodedParts parts = answer.Parts();
    std::vector<const net::TDeflatedPart*> z;
    encoded = 0;
    for (const net::TEncodedPartRef& p : parts) {
      encoded += p->Plain().size();
      z.push_back(&p->Deflated(-1));
    }
    deflated = net::JoinDeflated(z).size();
    state.PauseTiming();
    sign_in.Logout("user2", sid);
    state.ResumeTiming();
  }
  state.counters["encoded_bytes"] = static_cast<double>(encoded);
  state.counters["deflated_bytes"] = static_cast<double>(deflated);
}
BENCHMARK(BM_ChatLoginAnswer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The history of user 2 (100,000 messages), with user 3 (10,000), and with user 3 over one
// day, each queued as push 7; the queue is emptied between runs.
void BM_SendHistory(benchmark::State& state) {
  TEngine& engine = *Store().engine;
  const int which = static_cast<int>(state.range(0));
  const TDateTime day = TDateTime::FromParts(2024, 1, 10);
  TDateTime check;
  size_t rows = 0;
  for (auto _ : state) {
    if (which == 0)
      SendHistory(engine, "admin", "user2", "", NoDateRangeMark(), TDateTime());
    else if (which == 1)
      SendHistory(engine, "admin", "user2", "user3", NoDateRangeMark(), TDateTime());
    else
      SendHistory(engine, "admin", "user2", "user3", day, day.AddDays(1));
    state.PauseTiming();
    while (auto b = engine.Pushes().TakePending("admin", check)) {
      for (const TValue& v : b->Records) rows = v.AsRecord().Get("data").AsDataSet().RowCount();
      check = b->Check;
    }
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_SendHistory)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The 100,000-message data set alone, and encoded, without the queue.
void BM_BuildHistory(benchmark::State& state) {
  TDBPool& pool = *Store().pool;
  size_t bytes = 0;
  for (auto _ : state) {
    TDBConnection c(pool);
    TDataSet ds = BuildHistory(*c, 2, nullptr, NoDateRangeMark(), TDateTime());
    if (state.range(0)) bytes = Encode(TValue(std::move(ds))).size();
  }
  state.counters["encoded_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BuildHistory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 1,000 updates of IB names in one change set, each its own statement; nobody is online, so
// the cost is the statements and the one IB data set built afterwards.
void BM_ApplyTableChanges(benchmark::State& state) {
  TEngine& engine = *Store().engine;
  TTableChanges changes(engine);
  TDataSet base;
  base.AddField("UID", TValueKind::Integer);
  base.AddField("CAPTION", TValueKind::Text);
  for (int uid = 1; uid <= 1000; ++uid)
    base.Rows.push_back({uid, "Бухгалтерия предприятия " + std::to_string(uid)});
  bool flip = false;
  for (auto _ : state) {
    TDataSet ds = base;
    ds.TrackChanges = true;
    for (size_t r = 0; r < ds.RowCount(); ++r) {
      const std::string name = ds.Cell(r, "CAPTION").AsText();
      ds.SetCell(r, "CAPTION", name + " (изм.)");
    }
    if (flip) {  // back to the stored names
      TDataSet back = base;
      for (TRow& row : back.Rows) row[1] = row[1].AsText() + " (изм.)";
      back.TrackChanges = true;
      for (size_t r = 0; r < back.RowCount(); ++r) back.SetCell(r, "CAPTION", base.Rows[r][1]);
      ds = std::move(back);
    }
    changes.ApplyTableChanges("admin", "BASES", ds.ChangeSet());
    flip = !flip;
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ApplyTableChanges)->Unit(benchmark::kMillisecond)->UseRealTime();

// One edit of a user's name with N chat users online: the users table (10,000 rows) is
// built and stored once, and each of their queues refers to it. Their queues are emptied
// between runs.
void BM_UsersChangeFanOut(benchmark::State& state) {
  TEngine& engine = *Store().engine;
  TTableChanges changes(engine);
  const int online = static_cast<int>(state.range(0));
  for (int uid = 2; uid < 2 + online; ++uid)
    engine.Online().Register(uid, "user" + std::to_string(uid), "fan-" + std::to_string(uid));
  // Each queue is taken and confirmed, as a client would, so that the stored table goes.
  const auto clear = [&] {
    for (int uid = 2; uid < 2 + online; ++uid) {
      const std::string login = "user" + std::to_string(uid);
      TDateTime check;
      while (auto b = engine.Pushes().TakePending(login, check)) check = b->Check;
    }
  };
  clear();
  TDataSet base;
  base.AddField("UID", TValueKind::Integer);
  base.AddField("CAPTION", TValueKind::Text);
  base.Rows.push_back({kUsers, "Сотрудник Номер " + std::to_string(kUsers)});
  bool flip = false;
  for (auto _ : state) {
    TDataSet ds = base;
    if (flip) ds.Rows[0][1] = ds.Rows[0][1].AsText() + " (изм.)";
    ds.TrackChanges = true;
    ds.SetCell(0, "CAPTION", flip ? base.Rows[0][1] : TValue(base.Rows[0][1].AsText() + " (изм.)"));
    changes.ApplyTableChanges("admin", "USERS", ds.ChangeSet());
    flip = !flip;
    state.PauseTiming();
    clear();
    state.ResumeTiming();
  }
  for (int uid = 2; uid < 2 + online; ++uid)
    engine.Online().Logout("user" + std::to_string(uid), "fan-" + std::to_string(uid));
  clear();
}
BENCHMARK(BM_UsersChangeFanOut)
    ->Arg(0)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace talvenor::store

// The allocator settings of the server program, which this measures.
int main(int argc, char** argv) {
  talvenor::platform::TuneAllocator();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
