// Empty calls per second of the real server beside nginx answering an empty 200, both on the
// same certificate, both driven by wrk with the same keep-alive TLS connections and the same
// request bytes. Both run all the time; wrk loads them in turn, round after round, and each
// round's ratio compares two runs a few seconds apart (other work on the machine moves both
// rates, so a ratio of runs far apart means little). Prints each round and the median.
//
//   calls_vs_nginx [--connections 32] [--seconds 10] [--rounds 5] [--wrk-threads 1]
//                  [--threads 0] [--io-threads 0]
//
// wrk and nginx come from the Debian packages `wrk` and `nginx-light`; without them the
// program says so and ends with status 0 (the benches are not part of CI).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/load/server_child.h"
#include "common/codec.h"
#include "net/tls.h"

using namespace talvenor;
using namespace talvenor::load;
namespace fs = std::filesystem;

namespace {

struct TArgs {
  std::string Program = TALVENOR_SERVER_PROGRAM;
  int Connections = 32;
  int Seconds = 10;
  int Rounds = 5;
  int WrkThreads = 1;
  int Threads = 0;    // the server's workers; 0 is its own default
  int IoThreads = 0;  // the server's I/O threads; 0 is its own default
};

TArgs Parse(int argc, char** argv) {
  TArgs a;
  for (int i = 1; i < argc; ++i) {
    const std::string k = argv[i];
    auto next = [&] {
      if (i + 1 >= argc) throw std::runtime_error(k + " needs a value");
      return std::string(argv[++i]);
    };
    if (k == "--connections")
      a.Connections = std::stoi(next());
    else if (k == "--seconds")
      a.Seconds = std::stoi(next());
    else if (k == "--wrk-threads")
      a.WrkThreads = std::stoi(next());
    else if (k == "--rounds")
      a.Rounds = std::max(1, std::stoi(next()));
    else if (k == "--threads")
      a.Threads = std::stoi(next());
    else if (k == "--io-threads")
      a.IoThreads = std::stoi(next());
    else if (k == "--program")
      a.Program = next();
    else
      throw std::runtime_error("unknown option " + k);
  }
  return a;
}

// The program's full path when it is on PATH or in the system folders nginx lives in.
std::optional<fs::path> FindProgram(const std::string& name) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/sbin";
  std::stringstream ss(path);
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    if (dir.empty()) continue;
    const fs::path p = fs::path(dir) / name;
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return std::nullopt;
}

uint16_t FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("no free port");
  close(fd);
  return ntohs(a.sin_port);
}

int Connect(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string PingBody() {
  return Encode(TValue(TFunction("Ping")));
}

// The first administrator's sign-in: a "Ping" comes from a signed-in client, on its session.
std::string LoginBody(const std::string& password) {
  return Encode(TValue(TFunction("Login", {{"user", "admin"}, {"pass", password}, {"ver", "1"}})));
}

// One call without a session over TLS; the session the answer gives. The certificate is the
// server's own, just made, so it is not checked here.
std::string OpenSession(uint16_t port, const std::string& body) {
  const int fd = Connect(port);
  if (fd < 0) throw std::runtime_error("cannot connect to the server");
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()),
                                                        SSL_CTX_free);
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
  SSL_set_fd(ssl.get(), fd);
  std::string answer;
  if (SSL_connect(ssl.get()) == 1) {
    const std::string request =
        "POST /$MSG HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Content-Type: application/x-talvenor-call\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    SSL_write(ssl.get(), request.data(), static_cast<int>(request.size()));
    char buf[4096];
    while (answer.find("\r\n\r\n") == std::string::npos) {
      const int n = SSL_read(ssl.get(), buf, sizeof buf);
      if (n <= 0) break;
      answer.append(buf, static_cast<size_t>(n));
    }
  }
  close(fd);
  std::smatch m;
  if (!std::regex_search(answer, m,
                         std::regex("X-Talvenor-Session: *([0-9a-f]+)", std::regex::icase)))
    throw std::runtime_error("the first call gave no session:\n" + answer);
  return m[1];
}

// The request as a wrk script: built once by wrk, the same bytes for both servers.
void WriteScript(const fs::path& file, const std::string& body, const std::string& session) {
  std::ofstream out(file);
  out << "wrk.method = \"POST\"\nwrk.path = \"/$MSG\"\nwrk.body = \"";
  for (unsigned char c : body) out << '\\' << static_cast<int>(c);
  out << "\"\nwrk.headers[\"Content-Type\"] = \"application/x-talvenor-call\"\n"
      << "wrk.headers[\"X-Talvenor-Session\"] = \"" << session << "\"\n";
}

struct TWrkResult {
  double PerSecond = 0;
  long Errors = 0;  // non-2xx answers and socket errors
  std::string Output;
};

TWrkResult RunWrk(const fs::path& wrk, const TArgs& a, uint16_t port, const fs::path& script) {
  const std::string cmd = wrk.string() + " -t" + std::to_string(a.WrkThreads) + " -c" +
                          std::to_string(a.Connections) + " -d" + std::to_string(a.Seconds) +
                          "s -s " + script.string() + " https://127.0.0.1:" + std::to_string(port) +
                          "/ 2>&1";
  TWrkResult r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) throw std::runtime_error("cannot run wrk");
  char buf[512];
  while (fgets(buf, sizeof buf, p)) r.Output += buf;
  pclose(p);
  std::smatch m;
  if (std::regex_search(r.Output, m, std::regex("Requests/sec:\\s*([0-9.]+)")))
    r.PerSecond = std::stod(m[1]);
  if (std::regex_search(r.Output, m, std::regex("Non-2xx or 3xx responses:\\s*([0-9]+)")))
    r.Errors += std::stol(m[1]);
  if (std::regex_search(r.Output, m,
                        std::regex("Socket errors: connect ([0-9]+), read ([0-9]+), write "
                                   "([0-9]+), timeout ([0-9]+)")))
    for (int i = 1; i <= 4; ++i) r.Errors += std::stol(m[i]);
  return r;
}

// nginx in the foreground with a configuration of its own: the server's certificate, keep-alive
// without a request limit (the server has none), an empty 200 for every request.
class TNginx {
 public:
  TNginx(const fs::path& program, const fs::path& folder, const fs::path& cert, const fs::path& key,
         uint16_t port, int workers)
      : folder_(folder) {
    fs::create_directories(folder / "temp");
    const fs::path conf = folder / "nginx.conf";
    std::ofstream out(conf);
    out << "daemon off;\nmaster_process on;\nworker_processes " << workers << ";\n"
        << "pid " << (folder / "nginx.pid").string() << ";\n"
        << "error_log " << (folder / "error.log").string() << " error;\n"
        << (geteuid() == 0 ? "user root;\n" : "") << "events { worker_connections 1024; }\n"
        << "http {\n  access_log off;\n  keepalive_requests 100000000;\n"
        << "  keepalive_timeout 300s;\n"
        << "  client_body_temp_path " << (folder / "temp").string() << ";\n"
        << "  server {\n    listen 127.0.0.1:" << port << " ssl;\n"
        << "    ssl_certificate " << cert.string() << ";\n"
        << "    ssl_certificate_key " << key.string() << ";\n"
        << "    location / { return 200; }\n  }\n}\n";
    out.close();
    pid_ = fork();
    if (pid_ == 0) {
      execl(program.c_str(), program.c_str(), "-e", (folder / "error.log").c_str(), "-p",
            folder.c_str(), "-c", conf.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 100; ++i) {
      const int fd = Connect(port);
      if (fd >= 0) {
        close(fd);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("nginx did not start; see " + (folder / "error.log").string());
  }
  ~TNginx() {
    if (pid_ > 0) {
      kill(pid_, SIGQUIT);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

 private:
  fs::path folder_;
  pid_t pid_ = -1;
};

int Run(const TArgs& a) {
  const auto wrk = FindProgram("wrk");
  const auto nginx_path = FindProgram("nginx");
  if (!wrk || !nginx_path) {
    std::printf("calls_vs_nginx: skipped: %s missing (Debian packages wrk and nginx-light)\n",
                !wrk && !nginx_path ? "wrk and nginx are"
                : !wrk         ? "wrk is"
                               : "nginx is");
    return 0;
  }
  TServerChild server;
  TServerChildOptions so;
  so.Program = a.Program;
  so.Threads = a.Threads;
  so.IoThreads = a.IoThreads;
  so.Password = "Bench-Pass-1";
  server.Start(so);

  const std::string body = PingBody();
  const std::string session = OpenSession(server.Port(), LoginBody(so.Password));
  const fs::path work =
      fs::temp_directory_path() / ("talvenor-calls-vs-nginx-" + std::to_string(getpid()));
  fs::create_directories(work);
  const fs::path script = work / "ping.lua";
  WriteScript(script, body, session);

  const uint16_t nginx_port = FreePort();
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  auto nginx = std::make_unique<TNginx>(*nginx_path, work / "nginx",
                                        server.Home() / net::kCertFileName,
                                        server.Home() / net::kKeyFileName, nginx_port,
                                        static_cast<int>(cores));
  std::printf("%d keep-alive TLS connections, %d s per run, wrk threads %d, %d rounds\n",
              a.Connections, a.Seconds, a.WrkThreads, a.Rounds);
  std::printf("round  server calls/s  server CPU/call  nginx 200s/s  ratio  load average\n");
  std::vector<double> ratios;
  long errors = 0;
  long threads = 0;
  for (int round = 1; round <= a.Rounds; ++round) {
    const double load = LoadAverage();
    const double cpu_before = ReadProcFigures(server.Pid()).CpuSeconds;
    const TWrkResult ours = RunWrk(*wrk, a, server.Port(), script);
    const TProcFigures figures = ReadProcFigures(server.Pid());
    threads = figures.Threads;
    // CPU per call depends less on what else runs on the machine than the rate does.
    const double cpu_us_per_call =
        (figures.CpuSeconds - cpu_before) * 1e6 / std::max(1.0, ours.PerSecond * a.Seconds);
    const TWrkResult theirs = RunWrk(*wrk, a, nginx_port, script);
    if (ours.PerSecond <= 0 || theirs.PerSecond <= 0) {
      std::fprintf(stderr, "a wrk run gave no figure\n--- server\n%s\n--- nginx\n%s\n",
                   ours.Output.c_str(), theirs.Output.c_str());
      return 1;
    }
    errors += ours.Errors + theirs.Errors;
    ratios.push_back(ours.PerSecond / theirs.PerSecond);
    std::printf("%5d  %14.0f  %12.1f us  %12.0f  %5.2f  %.2f\n", round, ours.PerSecond,
                cpu_us_per_call, theirs.PerSecond, ratios.back(), load);
    std::fflush(stdout);
  }
  nginx.reset();
  server.Stop();
  fs::remove_all(work);

  std::vector<double> sorted = ratios;
  std::sort(sorted.begin(), sorted.end());
  const size_t n = sorted.size();
  const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  std::printf("server threads %ld; errors %ld\n", threads, errors);
  std::printf("ratio: median %.2f (lowest %.2f, highest %.2f)\n", median, sorted.front(),
              sorted.back());
  return errors == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(Parse(argc, argv));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "calls_vs_nginx: %s\n", e.what());
    return 1;
  }
}
