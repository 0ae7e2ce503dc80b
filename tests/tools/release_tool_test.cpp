// talvenor-release against real program files: keys, signing in place, checking.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "common/program_signature.h"
#include "common/program_version.h"
#include "platform/process.h"
#include "tools/release_tool.h"

namespace talvenor::release {
namespace {

namespace fs = std::filesystem;

class ReleaseTool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() / ("talvenor-release-" + std::to_string(std::random_device()()));
    fs::create_directories(dir_);
    program_ = dir_ / "talvenor-host";
    // Any program of ours stands in for the client: it runs and carries its version note.
    fs::copy_file(fs::path(TALVENOR_BINARY_DIR) / "tools" / "talvenor-release", program_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  int Run(std::vector<std::string> args) {
    out_.str({});
    err_.str({});
    return RunReleaseTool(args, out_, err_);
  }
  std::string Key(const char* name) { return (dir_ / name).string(); }
  static std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void Spit(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
  }

  fs::path dir_, program_;
  std::ostringstream out_, err_;
};

TEST_F(ReleaseTool, SignedProgramStillRunsAndCarriesItsVersion) {
  ASSERT_EQ(Run({"keygen", "--secret", Key("release.key"), "--public", Key("release.pub")}),
            kExitOk)
      << err_.str();
  EXPECT_EQ(fs::status(Key("release.key")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // A second key over the first would lock every client out.
  EXPECT_EQ(Run({"keygen", "--secret", Key("release.key"), "--public", Key("other.pub")}),
            kExitFailed);

  const auto size = fs::file_size(program_);
  ASSERT_EQ(Run({"sign", "--secret", Key("release.key"), program_.string()}), kExitOk)
      << err_.str();
  EXPECT_EQ(fs::file_size(program_), size + kSignatureTrailerBytes);
  // Signing again replaces the trailer instead of stacking a second one.
  ASSERT_EQ(Run({"sign", "--secret", Key("release.key"), program_.string()}), kExitOk);
  EXPECT_EQ(fs::file_size(program_), size + kSignatureTrailerBytes);
  EXPECT_TRUE((fs::status(program_).permissions() & fs::perms::owner_exec) != fs::perms::none);

  ASSERT_EQ(Run({"verify", "--public", Key("release.pub"), program_.string()}), kExitOk)
      << err_.str();
  EXPECT_NE(out_.str().find(std::string("version ") + ProductVersion()), std::string::npos)
      << out_.str();
  EXPECT_EQ(ReadProgramVersion(program_), ProductVersion());
  const platform::TProcessResult ran = platform::RunProgram({program_.string(), "--version"});
  EXPECT_EQ(ran.ExitCode, 0);
  EXPECT_NE(ran.Output.find(ProductVersion()), std::string::npos) << ran.Output;
}

TEST_F(ReleaseTool, RefusesWhatIsNotSignedByTheKey) {
  ASSERT_EQ(Run({"keygen", "--secret", Key("a.key"), "--public", Key("a.pub")}), kExitOk);
  ASSERT_EQ(Run({"keygen", "--secret", Key("b.key"), "--public", Key("b.pub")}), kExitOk);
  const std::string unsigned_bytes = Slurp(program_);
  ASSERT_EQ(Run({"sign", "--secret", Key("a.key"), program_.string()}), kExitOk);
  const std::string signed_bytes = Slurp(program_);

  std::string changed = signed_bytes;
  changed[changed.size() / 2] ^= 0x01;
  struct {
    const char* name;
    std::string bytes;
    const char* key;
    const char* says;
  } cases[] = {
      {"unsigned", unsigned_bytes, "a.pub", "is not signed"},
      {"one bit changed", changed, "a.pub", "does not match"},
      {"cut by one byte", signed_bytes.substr(0, signed_bytes.size() - 1), "a.pub",
       "is not signed"},
      {"body cut", signed_bytes.substr(0, 4096) + signed_bytes.substr(signed_bytes.size() - 104),
       "a.pub", "does not match"},
      {"another key", signed_bytes, "b.pub", "another key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Spit(program_, c.bytes);
    EXPECT_EQ(Run({"verify", "--public", Key(c.key), program_.string()}), kExitFailed);
    EXPECT_NE(err_.str().find(c.says), std::string::npos) << err_.str();
  }
  EXPECT_EQ(Run({"sign", "--secret", Key("a.pub"), program_.string()}), kExitFailed);
  EXPECT_NE(err_.str().find("does not hold a secret signing key"), std::string::npos);
  EXPECT_EQ(Run({"sign", program_.string()}), kExitUsage);
}

}  // namespace
}  // namespace talvenor::release
