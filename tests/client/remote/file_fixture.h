#pragma once
// For the file transfer's tests: a temporary folder with small helpers to make and read
// files, and two file transfer modules joined by recording portals, whose messages a pump
// carries across as the gateway would (one "Put" per turn of each side).

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "client/remote/files/file_transfer.h"
#include "client/remote/files/file_transfer_ui.h"
#include "tests/client/remote/desktop_fakes.h"

namespace talvenor::test {

namespace fs = std::filesystem;

class TFileTemp {
 public:
  TFileTemp() {
    path_ = fs::temp_directory_path() / ("talvenor-files-" + std::to_string(std::random_device()()));
    fs::create_directories(path_);
  }
  ~TFileTemp() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }
  fs::path operator/(const std::string& sub) const { return path_ / sub; }

 private:
  fs::path path_;
};

inline void WriteFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Bytes that differ from position to position, so that a misplaced chunk shows.
inline std::string Pattern(size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// A link that notes its notices as lines ("open", "recv stop ITEM", "fail OP FILE: TEXT").
class TNoteLink : public remote::TPFileTransferUI {
 public:
  TNoteLink() {
    auto note = [this](const char* what) {
      return [this, what](remote::TPFileTransferUI&) { Notes.push_back(what); };
    };
    OnOpen = note("open");
    OnClose = note("close");
    OnInit = note("init");
    OnSendStop = [this](remote::TPFileTransferUI& l) { Notes.push_back("send stop " + l.SendFigures().FileName); };
    OnRecvStop = [this](remote::TPFileTransferUI& l) { Notes.push_back("recv stop " + l.RecvFigures().FileName); };
    OnRecvCancel = note("recv cancel");
    OnSendCancel = note("send cancel");
    OnFileList = [this](remote::TPFileTransferUI& l) {
      Notes.push_back("list " + l.FolderName());
      List = l.FolderData();
    };
    OnFailure = [this](remote::TPFileTransferUI& l) {
      Notes.push_back("fail " + l.FailureOp() + " " + l.FailureFile() + ": " + l.FailureText());
    };
  }
  std::vector<std::string> Notes;
  TDataSet List;
  bool Has(const std::string& prefix) const {
    for (const auto& n : Notes)
      if (n.rfind(prefix, 0) == 0) return true;
    return false;
  }
};

// Two sides: "boss" (an attested administrator, host mode) and "ivanov" (an ordinary user),
// each with a file transfer module on a recording portal, and a link on each side.
class TFilePair {
 public:
  explicit TFilePair(const TFileTemp& temp) {
    for (Side* s : {&boss, &user}) {
      s->Portal = std::make_shared<TRecordingPortal>();
      s->Files = std::make_shared<remote::TPFileTransfer>();
      s->Files->SetBeTheHost(true);
      s->Files->SetAccessControl(false);
      s->Files->SetAllPermissions(true);
      s->Files->SetClient(s->Portal);
      s->Inbox = temp / (s == &boss ? "boss-inbox" : "user-inbox");
      fs::create_directories(s->Inbox);
      s->Files->SetFileInboxPath(s->Inbox);
      s->Link = std::make_shared<TNoteLink>();
    }
    boss.Name = "boss";
    user.Name = "ivanov";
    boss.Portal->Attest("ivanov", false);
    user.Portal->Attest("boss", true);
    boss.Link->SetUserName("ivanov");
    boss.Link->SetModule(boss.Files);
    user.Link->SetUserName("boss");
    user.Link->SetModule(user.Files);
  }
  ~TFilePair() {
    boss.Files->SetClient(nullptr);
    user.Files->SetClient(nullptr);
  }

  struct Side {
    std::string Name;
    std::shared_ptr<TRecordingPortal> Portal;
    std::shared_ptr<remote::TPFileTransfer> Files;
    std::shared_ptr<TNoteLink> Link;
    fs::path Inbox;
  };
  Side boss, user;
  int64_t DataBytes = 0;  // file data carried so far
  Side& Other(Side& s) { return &s == &boss ? user : boss; }

  // Carries messages and group changes across until both sides are quiet; each round is
  // one turn of each side's channel. Returns the rounds taken.
  int Pump(int limit = 100000) {
    int rounds = 0;
    while (rounds < limit) {
      bool moved = false;
      for (Side* s : {&boss, &user}) {
        s->Files->HandleCanSend();
        std::vector<TRecordingPortal::TSent> sent;
        sent.swap(s->Portal->Sent);
        Side& o = Other(*s);
        for (auto& m : sent) {
          moved = moved || m.Line != "ping";
          if (m.Line == "s file " + o.Name) {
            s->Portal->Joined("file", o.Name);
            o.Portal->JoinedTheirs("file", s->Name);
          } else if (m.Line == "u file " + o.Name) {
            s->Portal->Left("file", o.Name);
            o.Portal->LeftTheirs("file", s->Name);
          } else if (m.Line == "t file " + o.Name) {
            o.Portal->Left("file", s->Name);
            s->Portal->LeftTheirs("file", o.Name);
          } else if (m.Line.rfind("to " + o.Name + " ", 0) == 0) {
            if (m.Message.Name == "file") DataBytes += int64_t(m.Message.Get("data").TextRef().size());
            o.Portal->Data(s->Name, m.Message);
          }
        }
      }
      ++rounds;
      if (!moved) break;
    }
    return rounds;
  }
  // The administrator opens a file connection with the user.
  void Connect() {
    boss.Files->Open("ivanov");
    Pump();
  }
};

}  // namespace talvenor::test
