#include "client/core/autorun.h"

#include <cstdlib>
#include <fstream>

#include "platform/xdg_folders.h"

namespace talvenor::client {

namespace fs = std::filesystem;

namespace {

// One argument of Exec: quoted, with the characters the desktop-entry rules reserve inside
// quotes escaped, and "%" doubled (it would start a field code).
std::string ExecArgument(const std::string& arg) {
  std::string q = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') q += '\\';
    if (c == '%') q += '%';
    q += c;
  }
  return q + "\"";
}

// The value escapes of a desktop-entry string, applied after the quoting above.
std::string EscapeValue(const std::string& v) {
  std::string out;
  for (char c : v) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

fs::path DefaultAutostartFolder() {
  const fs::path config = platform::XdgConfigHome();
  return config.empty() ? fs::path() : config / "autostart";
}

fs::path AutorunEntryPath(const fs::path& autostart_folder, const fs::path& program) {
  fs::path name = program.filename();
  name += ".desktop";
  return autostart_folder / name;
}

std::string AutorunEntryText(const fs::path& program, bool minimize) {
  std::string exec = ExecArgument(program.string());
  if (minimize) exec += " -minimize";
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Talvenor Host\n"
         "Comment=Talvenor Host\n"
         "Exec=" +
         EscapeValue(exec) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool AddToAutorun(const fs::path& autostart_folder, const fs::path& program,
                  const THostSettings& s) {
  if (autostart_folder.empty()) return false;
  const fs::path entry = AutorunEntryPath(autostart_folder, program);
  std::error_code ec;
  fs::remove(entry, ec);
  if (ec) return false;
  if (!s.StartWithWindows) return true;
  fs::create_directories(autostart_folder, ec);
  const fs::path tmp = entry.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << AutorunEntryText(program, s.StartWithWindowsMinimize);
    out.flush();
    if (!out) {
      fs::remove(tmp, ec);
      return false;
    }
  }
  fs::rename(tmp, entry, ec);
  if (ec) fs::remove(tmp, ec);
  return !ec;
}

}  // namespace talvenor::client
