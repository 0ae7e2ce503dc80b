#include "tools/files_commands.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "client/remote/files/file_transfer.h"
#include "client/remote/files/file_transfer_ui.h"
#include "client/remote/portal/http_portal_client.h"
#include "net/io_threads.h"

namespace talvenor::cli {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The link of the command: what the module told about the user, waited for.
class TCliLink : public remote::TPFileTransferUI {
 public:
  TCliLink() {
    auto note = [this](TState s) {
      return [this, s](remote::TPFileTransferUI& l) {
        std::lock_guard lock(mu_);
        switch (s) {
          case TState::Open: open_ = true; break;
          case TState::Close: closed_ = true; break;
          case TState::RecvStop: ++recv_done_; break;
          case TState::SendStop: ++send_done_; break;
          case TState::List:
            listed_ = true;
            folder_ = l.FolderName();
            list_ = l.FolderData();
            break;
          case TState::Fail:
            failures_.push_back({l.FailureOp(), l.FailureFile(), l.FailureText()});
            break;
        }
        cv_.notify_all();
      };
    };
    OnOpen = note(TState::Open);
    OnClose = note(TState::Close);
    OnRecvStop = note(TState::RecvStop);
    OnSendStop = note(TState::SendStop);
    OnFileList = note(TState::List);
    OnFailure = note(TState::Fail);
  }
  struct TFailure {
    std::string Op, File, Text;
  };
  template <class F>
  bool Wait(F&& pred, std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return pred(); });
  }
  bool Opened() const { return open_; }
  bool Closed() const { return closed_; }
  int RecvDone() const { return recv_done_; }
  int SendDone() const { return send_done_; }
  bool Listed() const { return listed_; }
  const TDataSet& List() const { return list_; }
  const std::vector<TFailure>& Failures() const { return failures_; }
  std::unique_lock<std::mutex> Lock() { return std::unique_lock(mu_); }

 private:
  enum class TState { Open, Close, RecvStop, SendStop, List, Fail };
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false, closed_ = false, listed_ = false;
  int recv_done_ = 0, send_done_ = 0;
  std::string folder_;
  TDataSet list_;
  std::vector<TFailure> failures_;
};

int CodeOf(const TCliLink::TFailure& f) {
  return f.Op == "file" || f.Op == "putfile" ? kExitTransfer : kExitRefused;
}

class TFilesRunner {
 public:
  TFilesRunner(const TFilesCommands& c, const TPortalLogin& login, std::ostream& out, std::ostream& err,
               const TCliEnvironment& env)
      : c_(c), login_(login), out_(out), err_(err), env_(env) {}

  int Run() {
    portal_ = remote::THttpPortalClient::Create(io_.Executor(), net::StrandExecutor(io_.Executor()));
    portal_->SetGateAddr(login_.Host);
    portal_->SetGatePort(login_.Port);
    portal_->SetTls(login_.Tls);
    if (login_.Pins) portal_->SetPins(login_.Pins, login_.FirstContact);
    portal_->SetLoginUserName(login_.User);
    portal_->SetLoginPassword(login_.Password);
    // Told who is online, to tell a host that is not there from one that cannot be reached.
    portal_->SetUserNotify(true);
    files_ = std::make_shared<remote::TPFileTransfer>();
    files_->SetBeTheHost(true);
    files_->SetAccessControl(false);
    files_->SetAllPermissions(true);
    files_->SetSendChunkSizes(4096, 512 * 1024);
    files_->SetFileInboxPath(InboxFor());
    if (c_.Verbose) {
      portal_->Events().OnLog = [this](const std::string& tag, const std::string& text) { LogLine(tag + ": " + text); };
      files_->SetLog([this](const std::string& line) { LogLine(line); });
    }
    files_->SetClient(portal_);
    link_ = std::make_shared<TCliLink>();
    link_->SetUserName(c_.Login);
    link_->SetModule(files_);
    int code = kExitFailed;
    try {
      code = Session();
    } catch (...) {
      End();
      throw;
    }
    End();
    return code;
  }

 private:
  void LogLine(const std::string& line) {
    std::lock_guard lock(log_mu_);
    err_ << "talvenor-cli: " << line << std::endl;
  }

  fs::path InboxFor() const {
    if (!c_.Get || !c_.Get->parsed()) return {};
    const fs::path local = fs::absolute(c_.Local);
    return fs::is_directory(local) ? local : local.parent_path();
  }

  int Session() {
    portal_->SetActive(true);
    const auto login_end = std::chrono::steady_clock::now() + 30s;
    while (!portal_->Active() && std::chrono::steady_clock::now() < login_end) std::this_thread::sleep_for(50ms);
    if (!portal_->Active()) {
      err_ << "talvenor-cli: could not sign in to the gateway as " << login_.User << '\n';
      return kExitFailed;
    }
    // The user's host may be on its way; the request is repeated until it answers.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(c_.Seconds);
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
      files_->Open(c_.Login);
      // The gateway forms no group between two users who are not administrators, and says
      // nothing: asking the host itself brings its answer.
      if (i >= 2) portal_->SendToUser(c_.Login, TFunction("files"));
      if (link_->Wait([&] { return link_->Opened() || !link_->Failures().empty(); }, 1s)) break;
    }
    {
      auto lock = link_->Lock();
      if (!link_->Failures().empty()) return Failed(kExitRefused);
      if (!link_->Opened()) {
        if (files_->RemoteUserCount(c_.Login) > 0) {
          // Online, yet no connection: the gateway joins users only with an administrator.
          err_ << "talvenor-cli: " << c_.Login << " is online, but a file connection was refused: "
               << "it is for administrators only\n";
          return kExitRefused;
        }
        err_ << "talvenor-cli: the Talvenor Host of " << c_.Login << " is not online\n";
        return kExitNotOnline;
      }
    }
    if (c_.Ls->parsed()) return Ls();
    if (c_.Get->parsed()) return Get();
    return Put();
  }

  // Prints the failures seen (under the link's lock) and returns their exit code.
  int Failed(int fallback) {
    int code = fallback;
    for (const auto& f : link_->Failures()) {
      if (c_.Json)
        out_ << nlohmann::json{{"error", f.Text}, {"op", f.Op}, {"file", f.File}}.dump() << '\n';
      err_ << "talvenor-cli: " << (f.File.empty() ? "" : f.File + ": ") << f.Text << '\n';
      code = CodeOf(f);
    }
    return code;
  }

  int Ls() {
    const std::string path = c_.Path;
    files_->GetFileList(c_.Login, path, "");
    link_->Wait([&] { return link_->Listed() || !link_->Failures().empty() || link_->Closed(); }, 60s);
    auto lock = link_->Lock();
    if (!link_->Failures().empty()) return Failed(kExitRefused);
    if (!link_->Listed()) return Lost();
    const TDataSet& ds = link_->List();
    const bool roots = path.empty();
    nlohmann::json rows = nlohmann::json::array();
    for (size_t r = 0; r < ds.RowCount(); ++r) {
      if (roots) {
        const std::string drive = ds.Cell(r, "drive").AsText();
        const int64_t size = ds.Cell(r, "size").AsLargeInt(), free = ds.Cell(r, "free").AsLargeInt();
        const std::string label = ds.Cell(r, "label").AsText();
        if (c_.Json)
          rows.push_back({{"path", drive}, {"label", label}, {"size", size}, {"free", free},
                          {"type", ds.Cell(r, "type").AsInteger()}});
        else
          out_ << drive << '\t' << size << '\t' << free << '\t' << label << '\n';
        continue;
      }
      const std::string name = ds.Cell(r, "file").AsText();
      const int attr = ds.Cell(r, "attr").AsInteger();
      const bool folder = attr & 0x10;
      const TValue& age = ds.Cell(r, "age");
      const std::string when = age.IsNull() ? "" : age.AsDateTime().ToString().substr(0, 19);
      const int64_t size = folder ? 0 : ds.Cell(r, "size").AsLargeInt();
      if (c_.Json)
        rows.push_back({{"name", name}, {"folder", folder}, {"size", size}, {"modified", when}, {"attr", attr}});
      else
        out_ << (folder ? "d" : "-") << '\t' << size << '\t' << when << '\t' << name << (folder ? "/" : "") << '\n';
    }
    if (c_.Json) out_ << rows.dump() << '\n';
    return kExitOk;
  }

  int Stalled() {
    if (env_.ErrIsTerminal) err_ << '\n';
    err_ << "talvenor-cli: nothing moved for a minute; the transfer is given up\n";
    return kExitTransfer;
  }

  int Lost() {
    err_ << "talvenor-cli: the connection with " << c_.Login << " ended\n";
    return kExitNotOnline;
  }

  // False once nothing moved for a minute: the transfer is given up.
  bool Moving(bool sending) {
    const remote::TTransferFigures f = sending ? link_->SendFigures() : link_->RecvFigures();
    const int64_t now = sending ? f.BytesPrepared : f.BytesComplete;
    const auto t = std::chrono::steady_clock::now();
    if (now != last_bytes_) {
      last_bytes_ = now;
      last_move_ = t;
    }
    return t - last_move_ < 60s;
  }

  void Progress(bool sending) {
    if (!env_.ErrIsTerminal) return;
    const remote::TTransferFigures f = sending ? link_->SendFigures() : link_->RecvFigures();
    if (f.BytesTotal <= 0) return;
    const int pct = static_cast<int>(f.BytesComplete * 100 / f.BytesTotal);
    char line[256];
    std::snprintf(line, sizeof line, "\r%s %3d%%  %.1f MB/s  %s   ", f.FileName.c_str(), pct,
                  f.KBit / 8000.0, f.ETA.c_str());
    err_ << line << std::flush;
  }

  int Get() {
    const fs::path local = fs::absolute(c_.Local);
    const bool into_folder = fs::is_directory(local);
    const std::string name = fs::path(c_.Remote).filename().string();
    files_->Fetch(c_.Login, c_.Remote, "");
    last_move_ = std::chrono::steady_clock::now();
    while (!link_->Wait([&] { return link_->RecvDone() > 0 || !link_->Failures().empty() || link_->Closed(); }, 250ms)) {
      Progress(false);
      if (!Moving(false)) return Stalled();
    }
    if (env_.ErrIsTerminal) err_ << '\n';
    auto lock = link_->Lock();
    if (!link_->Failures().empty()) return Failed(kExitTransfer);
    if (link_->RecvDone() == 0) return Lost();
    if (!into_folder && local.filename() != name) {
      std::error_code ec;
      fs::rename(local.parent_path() / name, local, ec);
      if (ec) {
        err_ << "talvenor-cli: " << local.string() << ": " << ec.message() << '\n';
        return kExitFailed;
      }
    }
    if (c_.Json) out_ << nlohmann::json{{"file", (into_folder ? local / name : local).string()}}.dump() << '\n';
    return kExitOk;
  }

  int Put() {
    int sent = 0;
    for (const std::string& l : c_.Locals) {
      files_->Send(c_.Login, fs::absolute(l).lexically_normal().string(), c_.To);
      ++sent;
    }
    last_move_ = std::chrono::steady_clock::now();
    while (!link_->Wait([&] { return link_->SendDone() >= sent || !link_->Failures().empty() || link_->Closed(); }, 250ms)) {
      Progress(true);
      if (!Moving(true)) return Stalled();
    }
    // A refusal of the receiver comes after the last chunk went: wait a moment for it.
    link_->Wait([&] { return !link_->Failures().empty(); }, 300ms);
    if (env_.ErrIsTerminal) err_ << '\n';
    auto lock = link_->Lock();
    if (!link_->Failures().empty()) return Failed(kExitTransfer);
    if (link_->SendDone() < sent) return Lost();
    if (c_.Json) out_ << nlohmann::json{{"sent", c_.Locals}}.dump() << '\n';
    return kExitOk;
  }

  void End() {
    if (files_) files_->Close(c_.Login);
    if (portal_) {
      portal_->SetActive(false);
      for (int i = 0; i < 40 && portal_->Active(); ++i) std::this_thread::sleep_for(50ms);
      portal_->Close();
    }
    if (link_) link_->SetModule(nullptr);
    if (files_) files_->SetClient(nullptr);
    // Let the network thread finish what the portal client posted while closing.
    std::this_thread::sleep_for(100ms);
  }

  const TFilesCommands& c_;
  const TPortalLogin login_;
  std::ostream& out_;
  std::ostream& err_;
  const TCliEnvironment& env_;
  std::mutex log_mu_;
  int64_t last_bytes_ = -1;
  std::chrono::steady_clock::time_point last_move_;
  net::TIoThreads io_{1};
  std::shared_ptr<remote::THttpPortalClient> portal_;
  std::shared_ptr<remote::TPFileTransfer> files_;
  std::shared_ptr<TCliLink> link_;
};

}  // namespace

bool TFilesCommands::Parsed() const {
  return Files && Files->parsed();
}

void AddFilesCommands(CLI::App& app, TFilesCommands& c) {
  c.Files = app.add_subcommand("files", "Files on a user's computer, through its Talvenor Host (administrators)");
  c.Files->require_subcommand(1);
  c.Files->add_flag("--json", c.Json, "Print results as JSON");
  c.Files->add_flag("--verbose", c.Verbose, "Print the transfer's log lines");
  c.Files->add_option("--wait", c.Seconds, "Seconds to wait for the user's host (default 30)")
      ->type_name("N")
      ->check(CLI::PositiveNumber);
  c.Ls = c.Files->add_subcommand("ls", "List a folder of LOGIN's computer (\"\" for the roots)");
  c.Ls->add_option("LOGIN", c.Login)->required();
  c.Ls->add_option("PATH", c.Path)->required();
  c.Get = c.Files->add_subcommand("get", "Fetch REMOTE (a file or folder) into LOCAL");
  c.Get->add_option("LOGIN", c.Login)->required();
  c.Get->add_option("REMOTE", c.Remote)->required();
  c.Get->add_option("LOCAL", c.Local, "A file, or a folder to put it in")->required();
  c.Put = c.Files->add_subcommand("put", "Send LOCAL files and folders to LOGIN's computer");
  c.Put->add_option("LOGIN", c.Login)->required();
  c.Put->add_option("LOCAL", c.Locals)->required();
  c.Put->add_option("--to", c.To, "An existing folder there (default: the user's inbox)")->type_name("REMOTE_FOLDER");
}

int RunFilesCommand(const TFilesCommands& c, const TPortalLogin& login, std::ostream& out,
                    std::ostream& err, const TCliEnvironment& env) {
  if (c.Get->parsed() && !fs::path(c.Remote).is_absolute()) {
    err << "talvenor-cli: REMOTE must be an absolute path\n";
    return kExitUsage;
  }
  if (c.Get->parsed()) {
    const fs::path local = fs::absolute(c.Local);
    if (!fs::is_directory(local) && !fs::is_directory(local.parent_path())) {
      err << "talvenor-cli: no folder " << local.parent_path().string() << '\n';
      return kExitUsage;
    }
  }
  if (c.Put->parsed()) {
    for (const std::string& l : c.Locals)
      if (!fs::exists(l)) {
        err << "talvenor-cli: " << l << ": no such file or folder\n";
        return kExitUsage;
      }
    if (!c.To.empty() && !fs::path(c.To).is_absolute()) {
      err << "talvenor-cli: --to must be an absolute folder\n";
      return kExitUsage;
    }
  }
  TFilesRunner runner(c, login, out, err, env);
  return runner.Run();
}

}  // namespace talvenor::cli
