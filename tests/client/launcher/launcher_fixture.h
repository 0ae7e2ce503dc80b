#pragma once
// A temporary machine for the launcher's tests: an /opt-like tree with 1C platforms, a Wine
// prefix, a fake "wine", programs and documents. Files are made on demand.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "client/launcher/platform_paths.h"

namespace talvenor::launcher::test {

namespace fs = std::filesystem;

class TTempTree {
 public:
  TTempTree() {
    std::random_device rd;
    root_ = fs::temp_directory_path() /
            ("talvenor-launcher-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(root_);
  }
  ~TTempTree() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  TTempTree(const TTempTree&) = delete;
  TTempTree& operator=(const TTempTree&) = delete;

  const fs::path& Root() const { return root_; }
  fs::path operator/(const fs::path& p) const { return root_ / p; }

  // A file with this text; executable files get mode 0755.
  fs::path File(const fs::path& relative, const std::string& text = "", bool executable = false) {
    const fs::path p = root_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    if (executable) chmod(p.c_str(), 0755);
    return p;
  }
  fs::path Program(const fs::path& relative, const std::string& body = "exit 0\n") {
    return File(relative, "#!/bin/sh\n" + body, true);
  }
  fs::path Folder(const fs::path& relative) {
    fs::create_directories(root_ / relative);
    return root_ / relative;
  }

  // The machine of this tree: /opt under the root, the Wine prefix "wine", the program
  // "bin/wine" (made when `wine` is set).
  TMachine Machine(bool wine = true) {
    TMachine m;
    m.Root = root_;
    m.Home = Folder("home");
    m.WinePrefix = root_ / "wine";
    m.Arches = {"x86_64", "i386"};
    if (wine) m.WineProgram = Program("bin/wine").string();
    return m;
  }

 private:
  fs::path root_;
};

}  // namespace talvenor::launcher::test
