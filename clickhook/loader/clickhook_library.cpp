#include "clickhook/loader/clickhook_library.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <system_error>

#include "platform/program_path.h"

namespace talvenor::clickhook {

namespace fs = std::filesystem;

namespace {

// Why a file or folder must not be trusted with code, or nothing. Its owner is root or this
// user; no one else may write to it (its group only when that is this process's own).
std::optional<std::string> WhyUntrusted(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::string("cannot be read");
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) return std::string("belongs to another user");
  if ((st.st_mode & S_IWOTH) != 0) return std::string("is writable by everyone");
  if ((st.st_mode & S_IWGRP) != 0 && st.st_gid != ::getegid()) {
    return std::string("is writable by another group");
  }
  return std::nullopt;
}

std::optional<std::string> CheckLibrary(const fs::path& file, fs::path& real) {
  std::error_code ec;
  real = fs::canonical(file, ec);
  if (ec) return file.string() + ": " + ec.message();
  if (!fs::is_regular_file(real, ec)) return real.string() + ": not a file";
  for (const fs::path& p : {real, real.parent_path()}) {
    if (auto why = WhyUntrusted(p)) return p.string() + " " + *why;
  }
  return std::nullopt;
}

}  // namespace

TClickhookLibrary::TClickhookLibrary(const TLogLine& log)
    : TClickhookLibrary(log, platform::ProgramFolder()) {}

TClickhookLibrary::TClickhookLibrary(const TLogLine& log, const fs::path& folder) {
  const auto fail = [&log](const std::string& why) {
    if (log) log("Clickhook: " + why + "; running without the middle-click menu");
  };
  fs::path file;
  if (auto why = CheckLibrary(folder / kLibraryFile, file)) {
    fail(*why);
    return;
  }

  void* instance = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!instance) {
    const char* error = ::dlerror();
    fail(error ? error : file.string() + ": cannot be loaded");
    return;
  }
  const auto hook = reinterpret_cast<THookFunction>(::dlsym(instance, "Hook"));
  if (!hook) {
    ::dlclose(instance);
    fail(file.string() + " has no Hook");
    return;
  }
  UnHook = reinterpret_cast<TUnHookFunction>(::dlsym(instance, "UnHook"));
  if (!hook()) {
    // Not ours to unhook: none started, or this process hooked already through another hold.
    ::dlclose(instance);
    UnHook = nullptr;
    fail("no hook (no X display with XInput 2, or one runs already)");
    return;
  }
  LibInstance = instance;
}

TClickhookLibrary::~TClickhookLibrary() {
  if (!LibInstance) return;
  if (UnHook) UnHook();
  ::dlclose(LibInstance);
}

}  // namespace talvenor::clickhook
