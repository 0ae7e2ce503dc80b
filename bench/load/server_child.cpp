#include "bench/load/server_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <soci/soci.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/datetime.h"
#include "common/ini_file.h"
#include "platform/process.h"
#include "server/store/db_pool.h"
#include "server/store/password.h"

namespace talvenor::load {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace

TServerChild::~TServerChild() {
  Stop();
  if (!home_.empty() && !options_.KeepHome) {
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
}

std::string TServerChild::Output() const {
  return Slurp(home_ / "server.out");
}

pid_t TServerChild::Spawn(const std::vector<std::string>& args, const fs::path& out) {
  std::vector<std::string> all{options_.Program.string(), "--home", home_.string()};
  all.insert(all.end(), args.begin(), args.end());
  // The sealing key of the store password goes into the temporary home, not into the
  // config folder of whoever runs the load.
  return platform::StartProgram(all, out, {"XDG_CONFIG_HOME=" + (home_ / "config").string()});
}

int TServerChild::RunToEnd(const std::vector<std::string>& args, std::string& output) {
  const fs::path out = home_ / "run.out";
  const pid_t pid = Spawn(args, out);
  int status = 0;
  waitpid(pid, &status, 0);
  output = Slurp(out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void TServerChild::Precreate(const TServerChildOptions& o) {
  store::TDBPool pool(StoreSettings());
  store::TDBConnection c(pool);
  // One hash for all: hashing ten thousand passwords would take minutes and measure nothing.
  const std::string hash = store::HashPassword(o.Password, store::TPasswordCost::Default());
  const std::string now = TDateTime::Now().ToString();
  int max_uid = 0;
  soci::indicator i_max = soci::i_ok;
  *c << "SELECT MAX(UID) FROM USERS", soci::into(max_uid, i_max);
  int uid = i_max == soci::i_ok ? max_uid : 0;
  std::string login;
  soci::transaction tr(*c);
  soci::statement st =
      (c->prepare << "INSERT INTO USERS (UID, PID, LOGIN, CAPTION, PASS, ROLE_1C, ROLE_CHAT, "
                     "ROLE_ADMIN_USERS, ROLE_ADMIN_BASES, SHOWING, LAST_ENTER) VALUES (:uid, 0, "
                     ":login, :login, :pass, 1, 1, 0, 0, 1, :now)",
       soci::use(uid, "uid"), soci::use(login, "login"), soci::use(hash, "pass"),
       soci::use(now, "now"));
  for (int i = 1; i <= o.Precreate; ++i) {
    ++uid;
    login = o.Prefix + std::to_string(i);
    st.execute(true);
  }
  tr.commit();
}

store::TDBSettings TServerChild::StoreSettings() const {
  if (options_.Store) return *options_.Store;
  store::TDBSettings db;
  db.Type = dbtSQLite;
  db.Database = (home_ / "DB.sqlite").string();
  return db;
}

void TServerChild::Start(const TServerChildOptions& options) {
  options_ = options;
  std::random_device rd;
  home_ = fs::temp_directory_path() / ("talvenor-load-" + std::to_string(rd()));
  fs::create_directories(home_);
  {
    TIniFile ini(home_ / "ConfigServer.ini");
    ini.WriteString("Server", "Port", "0");  // any free port; the server prints the one it took
    ini.WriteBool("Server", "TLS", options.Tls);
    ini.WriteInteger("Server", "Threads", options.Threads);
    ini.WriteInteger("Server", "IoThreads", options.IoThreads);
    ini.WriteBool("Settings", "AutoRegUsers", options.AutoReg);
    // Thousands of users sign in (and register themselves) from one address here, which the
    // server would take for one peer filling its user list.
    ini.WriteInteger("Settings", "LoginFailuresPerAddress", 0);
    ini.WriteBool("Settings", "UseLog", false);
    ini.WriteString("DB", "FirstUserPassword", options.Password);
    if (options.Store) {
      ini.WriteInteger("DB", "Type", options.Store->Type);
      ini.WriteString("DB", "Server", options.Store->Server);
      ini.WriteString("DB", "Name", options.Store->Database);
      ini.WriteString("DB", "UserName", options.Store->UserName);
      ini.WriteString("DB", "Password", options.Store->Password);
    }
    if (options.TicketDays >= 0) ini.WriteInteger("Settings", "TicketDays", options.TicketDays);
    ini.UpdateFile();
  }
  std::string out;
  if (RunToEnd({"--create-db"}, out) != 0) throw std::runtime_error("--create-db failed: " + out);
  if (options.Precreate > 0) Precreate(options);
  if (options.Fill) options.Fill(StoreSettings());
  Launch();
}

void TServerChild::Restart() {
  Stop();
  TIniFile ini(home_ / "ConfigServer.ini");
  ini.WriteInteger("Server", "Port", port_);  // the clients come back to the port they knew
  ini.UpdateFile();
  Launch();
}

void TServerChild::Launch() {
  const fs::path log = home_ / "server.out";
  pid_ = Spawn({"--headless"}, log);
  const platform::TOutputWait w =
      platform::WaitForOutput(pid_, log, std::regex("listens on port ([0-9]+)"), 120s);
  if (w.State == platform::TOutputWait::Found) {
    port_ = static_cast<uint16_t>(std::stoi(w.Capture));
    return;
  }
  if (w.State == platform::TOutputWait::Ended) {
    pid_ = -1;
    throw std::runtime_error("the server ended: " + w.Output);
  }
  throw std::runtime_error("the server did not start: " + w.Output);
}

std::string TServerChild::Stop() {
  if (pid_ <= 0) return "not running";
  const auto start = std::chrono::steady_clock::now();
  kill(pid_, SIGTERM);
  int status = 0;
  auto ended = [&] {
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char took[32];
    std::snprintf(took, sizeof took, " after %.1f s", s);
    if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status)) + took;
    if (WIFSIGNALED(status))
      return std::string("ended by signal ") + strsignal(WTERMSIG(status)) + took;
    return std::string("ended") + took;
  };
  // A server that does not end within a minute is killed: the run must end by itself.
  for (int i = 0; i < 600; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return ended();
    }
    std::this_thread::sleep_for(100ms);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return "did not end within 60 s of SIGTERM; killed";
}

TProcFigures ReadProcFigures(pid_t pid) {
  TProcFigures f;
  const fs::path dir = fs::path("/proc") / std::to_string(pid);
  {
    std::ifstream in(dir / "status");
    std::string line;
    auto number = [](const std::string& l) { return std::stol(l.substr(l.find(':') + 1)); };
    while (std::getline(in, line)) {
      if (line.rfind("VmRSS:", 0) == 0) f.RssKb = number(line);
      if (line.rfind("VmHWM:", 0) == 0) f.HwmKb = number(line);
      if (line.rfind("Threads:", 0) == 0) f.Threads = number(line);
    }
  }
  {
    std::error_code ec;
    long n = 0;
    for (fs::directory_iterator it(dir / "fd", ec), end; !ec && it != end; it.increment(ec)) ++n;
    if (!ec) f.Fds = n;
  }
  {
    std::ifstream in(dir / "io");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("write_bytes:", 0) == 0) f.WriteBytes = std::stoll(line.substr(12));
      if (line.rfind("cancelled_write_bytes:", 0) == 0)
        f.CancelledWriteBytes = std::stoll(line.substr(22));
    }
  }
  {
    const std::string stat = Slurp(dir / "stat");
    const size_t paren = stat.rfind(')');
    if (paren != std::string::npos && paren + 2 < stat.size()) {
      std::istringstream rest(stat.substr(paren + 2));
      std::string field;
      double ticks = 0;
      // Fields 14 and 15 of the stat line: user and system time in clock ticks.
      for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i >= 14) ticks += std::stod(field);
      f.CpuSeconds = ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
  }
  return f;
}

double LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double one = 0;
  in >> one;
  return one;
}

long RaiseFileLimit(long wanted) {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) != 0) return -1;
  if (static_cast<long>(r.rlim_max) < wanted) {
    rlimit more = r;
    more.rlim_max = more.rlim_cur = static_cast<rlim_t>(wanted);
    if (setrlimit(RLIMIT_NOFILE, &more) == 0) return wanted;
  }
  r.rlim_cur = r.rlim_max;
  setrlimit(RLIMIT_NOFILE, &r);
  getrlimit(RLIMIT_NOFILE, &r);
  return static_cast<long>(r.rlim_cur);
}

}  // namespace talvenor::load
