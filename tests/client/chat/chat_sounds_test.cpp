// The chat sounds: our own WAV data, handed to the desktop's player program; no player, no
// sound and no error.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QtEndian>

#include <filesystem>
#include <fstream>
#include <random>

#include "client/chat/chat_sounds.h"
#include "tests/client/chat/widgets_support.h"

namespace talvenor::chat {
namespace {

namespace fs = std::filesystem;

class ChatSounds : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::EnsureApp(); }
  void SetUp() override {
    root_ =
        fs::temp_directory_path() / ("talvenor-sounds-" + std::to_string(std::random_device()()));
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "runtime");
    ::chmod((root_ / "runtime").c_str(), 0700);
    old_path_ = qgetenv("PATH");
    old_runtime_ = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString((root_ / "runtime").string()));
  }
  void TearDown() override {
    qputenv("PATH", old_path_);
    if (old_runtime_.isEmpty())
      qunsetenv("XDG_RUNTIME_DIR");
    else
      qputenv("XDG_RUNTIME_DIR", old_runtime_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // A stand-in player that copies the file it is given to `played` and notes its arguments.
  void FakePlayer(const char* name) {
    const fs::path p = root_ / "bin" / name;
    std::ofstream(p) << "#!/bin/sh\nfor a; do last=\"$a\"; done\necho \"$@\" >> '"
                     << (root_ / "args").string() << "'\n/bin/cp \"$last\" '"
                     << (root_ / "played").string() << "'\n";
    fs::permissions(p, fs::perms::owner_all);
  }
  std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path root_;
  QByteArray old_path_, old_runtime_;
};

TEST_F(ChatSounds, OurOwnShortWavSounds) {
  for (TChatSound s : {TChatSound::MsgIn, TChatSound::MsgSend}) {
    SCOPED_TRACE(SoundName(s));
    const QByteArray wav = SoundWav(s);
    ASSERT_GT(wav.size(), 44);
    EXPECT_TRUE(wav.startsWith("RIFF"));
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(qFromLittleEndian<quint16>(wav.constData() + 22), 1);   // mono
    EXPECT_EQ(qFromLittleEndian<quint16>(wav.constData() + 34), 16);  // 16-bit
    const quint32 rate = qFromLittleEndian<quint32>(wav.constData() + 24);
    const double seconds = (wav.size() - 44) / 2.0 / rate;
    EXPECT_GT(seconds, 0.05);
    EXPECT_LT(seconds, 1.0);
  }
  EXPECT_STREQ(SoundName(TChatSound::MsgIn), "MSG_IN");
  EXPECT_STREQ(SoundName(TChatSound::MsgSend), "MSG_SEND");
}

TEST_F(ChatSounds, PlayedThroughThePlayerOnThePath) {
  struct Case {
    std::vector<const char*> players;
    std::string args_start;
  } cases[] = {
      {{"aplay"}, "-q "},
      {{"paplay", "aplay"}, ""},
      {{"pw-play", "paplay"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.players.front());
    fs::remove_all(root_ / "bin");
    fs::create_directories(root_ / "bin");
    fs::remove(root_ / "played");
    fs::remove(root_ / "args");
    for (const char* p : c.players) FakePlayer(p);
    qputenv("PATH", QByteArray::fromStdString((root_ / "bin").string()));
    TSystemSounds sounds;
    sounds.Play(TChatSound::MsgIn);
    ASSERT_TRUE(testing::WaitFor([&] {
      return fs::exists(root_ / "played") &&
             Slurp(root_ / "played").size() ==
                 static_cast<size_t>(SoundWav(TChatSound::MsgIn).size());
    }));
    EXPECT_EQ(Slurp(root_ / "played"), SoundWav(TChatSound::MsgIn).toStdString());
    const std::string args = Slurp(root_ / "args");
    EXPECT_EQ(args.rfind(c.args_start, 0), 0u) << args;
    EXPECT_NE(args.find((root_ / "runtime").string()), std::string::npos) << args;
  }
}

TEST_F(ChatSounds, NoPlayerIsSilence) {
  qputenv("PATH", QByteArray::fromStdString((root_ / "bin").string()));
  TSystemSounds sounds;
  sounds.Play(TChatSound::MsgIn);
  sounds.Play(TChatSound::MsgSend);
  EXPECT_FALSE(fs::exists(root_ / "runtime" / "talvenor-sounds"));
}

}  // namespace
}  // namespace talvenor::chat
