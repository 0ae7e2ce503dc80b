// The client's side: which library files it will run, what it says when it cannot, and the
// notice as the main window reads it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clickhook/loader/click_notice.h"
#include "clickhook/loader/clickhook_library.h"
#include "platform/program_path.h"
#include "tests/clickhook/x_test_client.h"
#include "tests/fixtures/xvfb_display.h"

namespace talvenor::clickhook {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

const fs::path kBuiltFolder = CLICKHOOK_FOLDER;
const fs::path kNoHookLibrary = NO_HOOK_LIBRARY;

struct TLog {
  std::vector<std::string> Lines;
  TClickhookLibrary::TLogLine Sink() {
    return [this](std::string_view line) { Lines.emplace_back(line); };
  }
};

class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = (fs::temp_directory_path() / "clickhook-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TTempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

class TDisplayVariable {
 public:
  explicit TDisplayVariable(const std::string& value) {
    if (const char* v = std::getenv("DISPLAY")) saved_ = v;
    if (value.empty()) {
      ::unsetenv("DISPLAY");
    } else {
      ::setenv("DISPLAY", value.c_str(), 1);
    }
  }
  ~TDisplayVariable() {
    if (saved_) {
      ::setenv("DISPLAY", saved_->c_str(), 1);
    } else {
      ::unsetenv("DISPLAY");
    }
  }

 private:
  std::optional<std::string> saved_;
};

TEST(ClickhookLibrary, RunsWithoutTheMenuWhenTheLibraryCannotBeUsed) {
  const struct {
    const char* Name;
    void (*Prepare)(const fs::path& folder);
    const char* Why;
  } cases[] = {
      {"no library", [](const fs::path&) {}, "No such file"},
      {"not a library",
       [](const fs::path& f) { std::ofstream(f / kLibraryFile) << "not an ELF file, not at all"; },
       kLibraryFile},
      {"a library without Hook",
       [](const fs::path& f) { fs::copy_file(kNoHookLibrary, f / kLibraryFile); }, "has no Hook"},
      {"a library anyone may change",
       [](const fs::path& f) {
         fs::copy_file(kBuiltFolder / kLibraryFile, f / kLibraryFile);
         fs::permissions(f / kLibraryFile, fs::perms::others_write, fs::perm_options::add);
       },
       "is writable by everyone"},
      {"a folder anyone may change",
       [](const fs::path& f) {
         fs::copy_file(kBuiltFolder / kLibraryFile, f / kLibraryFile);
         fs::permissions(f, fs::perms::others_write, fs::perm_options::add);
       },
       "is writable by everyone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    c.Prepare(folder.Path());
    TLog log;
    {
      TClickhookLibrary library(log.Sink(), folder.Path());
      EXPECT_FALSE(library.Hooked());
    }
    ASSERT_EQ(log.Lines.size(), 1u);
    EXPECT_THAT(log.Lines[0], HasSubstr(c.Why));
    EXPECT_THAT(log.Lines[0], HasSubstr("running without the middle-click menu"));
  }
}

TEST(ClickhookLibrary, LooksOnlyInTheProgramsOwnFolder) {
  ASSERT_FALSE(fs::exists(platform::ProgramFolder() / kLibraryFile));
  TLog log;
  TClickhookLibrary library(log.Sink());
  EXPECT_FALSE(library.Hooked());
  ASSERT_EQ(log.Lines.size(), 1u);
  EXPECT_THAT(log.Lines[0], HasSubstr((platform::ProgramFolder() / kLibraryFile).string()));
}

TEST(ClickhookLibrary, WithoutADisplayThereIsNoHook) {
  const TDisplayVariable none("");
  TLog log;
  TClickhookLibrary library(log.Sink(), kBuiltFolder);
  EXPECT_FALSE(library.Hooked());
  ASSERT_EQ(log.Lines.size(), 1u);
  EXPECT_THAT(log.Lines[0], HasSubstr("no hook"));
}

TEST(ClickhookLibrary, HooksAndTheMainWindowReadsTheNotice) {
  test::TXvfbDisplay display;
  ASSERT_FALSE(display.Name().empty()) << display.Error();
  const TDisplayVariable variable(display.Name());
  test::TXTestClient x(display.Name());
  ASSERT_TRUE(x.Ok());

  TLog log;
  auto library = std::make_unique<TClickhookLibrary>(log.Sink(), kBuiltFolder);
  ASSERT_TRUE(library->Hooked());
  EXPECT_TRUE(log.Lines.empty());
  {
    TLog second;
    TClickhookLibrary again(second.Sink(), kBuiltFolder);
    EXPECT_FALSE(again.Hooked());
    EXPECT_EQ(second.Lines.size(), 1u);
  }  // ending the refused hold must leave the first one's hook running

  x.MakeWindow(x.Root(), 0, 0, 150, 150, "talvenor-host", "TfrmSCMain", 77);
  const xcb_window_t front = x.MakeWindow(x.Root(), 200, 0, 100, 100, "front", "Front", 4242);
  x.Focus(front);
  x.Click(2, 250, 50);
  const TClickNoticeDecoder decoder(x.Connection());
  std::optional<TClickNotice> notice;
  x.WaitFor([&](const xcb_generic_event_t* e) { return (notice = decoder.Decode(e)).has_value(); });
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->FrontWindow, front);
  EXPECT_EQ(notice->FrontPid, 4242u);

  library.reset();
  TLog third;
  const TClickhookLibrary fresh(third.Sink(), kBuiltFolder);
  EXPECT_TRUE(fresh.Hooked()) << (third.Lines.empty() ? "" : third.Lines[0]);
}

TEST(ClickNotice, OnlyTheHooksMessageIsANotice) {
  constexpr xcb_atom_t kAtom = 300;
  xcb_client_message_event_t good{};
  good.response_type = XCB_CLIENT_MESSAGE;
  good.format = 32;
  good.window = 0x600001;
  good.type = kAtom;
  good.data.data32[kSlotNotice] = kMiddleClickNotice;
  good.data.data32[kSlotFrontWindow] = 0x400007;
  good.data.data32[kSlotFrontPid] = 4242;
  good.data.data32[kSlotTime] = 987654;

  const struct {
    const char* Name;
    void (*Change)(xcb_client_message_event_t&);
    bool Notice;
  } cases[] = {
      {"the notice", [](xcb_client_message_event_t&) {}, true},
      {"as sent by another client", [](auto& e) { e.response_type |= 0x80; }, true},
      {"another message type", [](auto& e) { e.type = kAtom + 1; }, false},
      {"8-bit data", [](auto& e) { e.format = 8; }, false},
      {"another number", [](auto& e) { e.data.data32[kSlotNotice] = 1175; }, false},
      {"not a client message", [](auto& e) { e.response_type = XCB_BUTTON_PRESS; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    xcb_client_message_event_t e = good;
    c.Change(e);
    const auto notice = DecodeClickNotice(reinterpret_cast<const xcb_generic_event_t*>(&e), kAtom);
    ASSERT_EQ(notice.has_value(), c.Notice);
    if (!c.Notice) continue;
    EXPECT_EQ(notice->FrontWindow, 0x400007u);
    EXPECT_EQ(notice->FrontPid, 4242u);
    EXPECT_EQ(notice->Time, 987654u);
  }
  EXPECT_FALSE(DecodeClickNotice(nullptr, kAtom));
  EXPECT_FALSE(
      DecodeClickNotice(reinterpret_cast<const xcb_generic_event_t*>(&good), XCB_ATOM_NONE));
}

}  // namespace
}  // namespace talvenor::clickhook
