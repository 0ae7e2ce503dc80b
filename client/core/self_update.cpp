#include "client/core/self_update.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "common/program_signature.h"
#include "common/program_version.h"
#include "common/text.h"
#include "platform/process.h"

namespace talvenor::client {

namespace fs = std::filesystem;

namespace {

// A word for sh that stays one word whatever it holds.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

// The folder must be the user's alone: whoever else can write it could swap the script
// between its writing and its start.
void SecureFolder(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    throw TUpdateError("Программа не может обновиться: папка " + dir.string() +
                       " не принадлежит пользователю.");
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 &&
      ::chmod(dir.c_str(), st.st_mode & ~(S_IWGRP | S_IWOTH) & 07777) != 0)
    throw TUpdateError("Программа не может обновиться: папку " + dir.string() +
                       " могут изменять другие пользователи.");
}

void WriteFile(const fs::path& p, std::string_view bytes, fs::perms mode) {
  std::error_code ec;
  fs::remove(p, ec);  // a stale copy of an earlier update
  {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      fs::remove(p, ec);
      throw TUpdateError("Не удалось записать файл " + p.string() + ".");
    }
  }
  fs::permissions(p, mode, fs::perm_options::replace, ec);
}

}  // namespace

std::string UpdateScriptText(const fs::path& new_file, const TUpdateTarget& t, unsigned mode) {
  char octal[8];
  std::snprintf(octal, sizeof octal, "%o", mode & 0777);
  const std::string tries = std::to_string(std::max<long long>(1, t.WaitForEnd.count()));
  return "#!/bin/sh\n"
         "# Written by Talvenor Host: puts the new program in place of the old one once the\n"
         "# old one has ended, and starts it.\n"
         "NEW=" +
         Quote(new_file.string()) +
         "\n"
         "EXE=" +
         Quote(t.Program.string()) +
         "\n"
         "FAILED=" +
         Quote((t.DirConfig / kUpdateFailedName).string()) +
         "\n"
         "PID=" +
         std::to_string(t.Pid) +
         "\n"
         "fail() {\n"
         "  printf '%s\\n' \"$1\" > \"$FAILED\"\n"
         "  [ -x \"$EXE\" ] && \"$EXE\" -startwaiting </dev/null >/dev/null 2>&1 &\n"
         "  exit 1\n"
         "}\n"
         "[ -f \"$NEW\" ] || fail \"Обновление не установлено: нет файла новой версии $NEW.\"\n"
         "n=0\n"
         "while kill -0 \"$PID\" 2>/dev/null; do\n"
         "  n=$((n + 1))\n"
         "  [ \"$n\" -le " +
         tries +
         " ] || fail \"Обновление не установлено: программа не завершилась.\"\n"
         "  sleep 1\n"
         "done\n"
         "TMP=\"$EXE.update.$$\"\n"
         "n=0\n"
         "until cp -f \"$NEW\" \"$TMP\" && chmod " +
         octal +
         " \"$TMP\" && mv -f \"$TMP\" \"$EXE\"; do\n"
         "  rm -f \"$TMP\"\n"
         "  n=$((n + 1))\n"
         "  [ \"$n\" -le 10 ] || fail \"Обновление не установлено: не удалось заменить $EXE.\"\n"
         "  sleep 1\n"
         "done\n"
         "\"$EXE\" </dev/null >/dev/null 2>&1 &\n";
}

pid_t InstallUpdate(std::string_view program_bytes, const TUpdateTarget& t) {
  // Checked before anything is written: a program the user cannot replace (installed by the
  // system) is reported now rather than by a script that fails after this program ended.
  const fs::path folder = t.Program.parent_path();
  if (::access(folder.c_str(), W_OK) != 0 || ::access(t.Program.c_str(), W_OK) != 0)
    throw TUpdateError("Программа не может обновиться: нет права записи в " + folder.string() +
                       ". Обновите её от имени администратора.");
  TSignatureCheck own;
  try {
    own = CheckSignatureFile(t.Program);
  } catch (const TSignatureError&) {
  }
  if (!own.Ok())
    throw TUpdateError(
        "Обновление отклонено: эта программа не подписана, подпись новой версии нельзя "
        "проверить.");

  SecureFolder(t.DirConfig);
  const fs::path new_file = t.DirConfig / t.Program.filename();
  WriteFile(new_file, program_bytes, fs::perms::owner_all);
  const TSignatureCheck got = CheckSignatureFile(new_file);
  if (!got.Ok() || got.PublicKey != own.PublicKey) {
    std::error_code ec;
    fs::remove(new_file, ec);
    throw TUpdateError(
        got.State == TSignatureCheck::Valid
            ? "Обновление отклонено: новая версия подписана другим ключом."
            : "Обновление отклонено: подпись новой версии не найдена или не совпадает с файлом.");
  }
  // The version that counts is the one inside the signed file, not the one the server names.
  const std::optional<std::string> version = ReadProgramVersion(new_file);
  if (!version || CompareVersion(*version, t.CurrentVersion) != 1) {
    std::error_code ec;
    fs::remove(new_file, ec);
    throw TUpdateError("Обновление отклонено: версия программы на сервере (" +
                       version.value_or("не указана") + ") не новее текущей (" + t.CurrentVersion +
                       ").");
  }

  struct stat st {};
  const unsigned mode = ::stat(t.Program.c_str(), &st) == 0 ? (st.st_mode | S_IXUSR) : 0755;
  const fs::path script = t.DirConfig / kUpdateScriptName;
  WriteFile(script, UpdateScriptText(new_file, t, mode),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
  std::error_code ec;
  fs::remove(t.DirConfig / kUpdateFailedName, ec);
  try {
    return platform::StartProgram({"/bin/sh", script.string()}, t.DirConfig / kUpdateLogName);
  } catch (const std::exception& e) {
    throw TUpdateError(std::string("Обновление не запущено: ") + e.what());
  }
}

std::optional<std::string> TakeUpdateFailure(const fs::path& dir_config) {
  const fs::path p = dir_config / kUpdateFailedName;
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(std::istreambuf_iterator<char>(in), {});
  in.close();
  std::error_code ec;
  fs::remove(p, ec);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace talvenor::client

namespace talvenor::client {

namespace {

// The user's own, and writable by it: root's power to write anything does not count.
bool OwnWritable(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & S_IWUSR) != 0;
}

}  // namespace

bool CanReplaceProgram(const std::filesystem::path& program) {
  if (program.empty()) return false;
  // What lies in /usr belongs to the package manager, whoever runs it.
  const std::string path = program.lexically_normal().string();
  if (path.rfind("/usr/", 0) == 0) return false;
  return OwnWritable(program) && OwnWritable(program.parent_path());
}

std::optional<std::string> PackageUpdateNotice(std::string_view current,
                                               std::string_view on_server,
                                               std::string_view told) {
  if (on_server.empty() || on_server == told || CompareVersion(on_server, current) != 1)
    return std::nullopt;
  return "На сервере есть новая версия программы: " + std::string(on_server) +
         "\r\nТекущая версия: " + std::string(current) +
         "\r\nПрограмма установлена из пакета talvenor-host: обновите пакет (например, "
         "apt upgrade) или попросите об этом администратора.";
}

}  // namespace talvenor::client
