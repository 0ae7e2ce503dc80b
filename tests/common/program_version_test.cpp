#include "common/program_version.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace talvenor {
namespace {

namespace fs = std::filesystem;

TEST(ProgramVersion, ReadFromABuiltProgramWithoutRunningIt) {
  const fs::path server = fs::path(TALVENOR_BINARY_DIR) / "server" / "host" / "talvenor-server";
  ASSERT_TRUE(fs::exists(server));
  EXPECT_EQ(ReadProgramVersion(server), std::string(ProductVersion()));
  // The test program itself carries no note.
  EXPECT_EQ(ReadProgramVersion("/proc/self/exe"), std::nullopt);
}

TEST(ProgramVersion, DamagedOrForeignFilesGiveNothing) {
  const fs::path server = fs::path(TALVENOR_BINARY_DIR) / "server" / "host" / "talvenor-server";
  std::ifstream in(server, std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(in)), {});
  const fs::path tmp = fs::temp_directory_path() / "talvenor-version-test.bin";
  for (size_t cut : {size_t{0}, size_t{3}, size_t{64}, size_t{4096}, whole.size() / 2}) {
    std::ofstream(tmp, std::ios::binary | std::ios::trunc).write(whole.data(), cut);
    EXPECT_NO_THROW(ReadProgramVersion(tmp)) << cut;
  }
  std::ofstream(tmp, std::ios::binary | std::ios::trunc) << "#!/bin/sh\necho 9.9.9.9\n";
  EXPECT_EQ(ReadProgramVersion(tmp), std::nullopt);
  EXPECT_EQ(ReadProgramVersion("/no/such/file"), std::nullopt);
  fs::remove(tmp);
}

}  // namespace
}  // namespace talvenor
