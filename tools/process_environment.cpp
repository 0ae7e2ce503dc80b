#include "tools/process_environment.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "tools/launcher_commands.h"

namespace talvenor::cli {

namespace {

std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void OnStopSignal(int) {
  g_stop.store(true);
}

const std::atomic<bool>* CatchStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  // The first signal asks the poll to sign out and end; a second one is not held up by it.
  sa.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  return &g_stop;
}

// Reads one line from the terminal with echo off; nothing when there is no terminal.
std::optional<std::string> ReadFromTerminal(const std::string& prompt) {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  termios saved{};
  const bool quiet = ::tcgetattr(fd, &saved) == 0;
  if (quiet) {
    termios silent = saved;
    silent.c_lflag &= static_cast<tcflag_t>(~ECHO);
    silent.c_lflag |= ECHONL;
    ::tcsetattr(fd, TCSAFLUSH, &silent);
  }
  (void)!::write(fd, prompt.data(), prompt.size());
  std::string line;
  char c = 0;
  bool got = false;
  while (::read(fd, &c, 1) == 1) {
    got = true;
    if (c == '\n') break;
    line += c;
  }
  if (quiet) ::tcsetattr(fd, TCSAFLUSH, &saved);
  ::close(fd);
  if (!got) return std::nullopt;
  return line;
}

std::optional<std::string> ReadPassword(const std::string& login) {
  if (const char* p = std::getenv("TALVENOR_PASSWORD")) return std::string(p);
  if (::isatty(STDIN_FILENO)) return ReadFromTerminal("Password of " + login + ": ");
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The directory's password only from the variable or the terminal: standard input may
// already carry the Talvenor password.
std::optional<std::string> ReadLdapPassword(const std::string& name) {
  if (const char* p = std::getenv("TALVENOR_LDAP_PASSWORD")) return std::string(p);
  return ReadFromTerminal("Directory password of " + name + ": ");
}

}  // namespace

TCliEnvironment ProcessEnvironment() {
  TCliEnvironment env;
  env.PinFile = DefaultPinFile(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  env.ReadPassword = ReadPassword;
  env.ReadLdapPassword = ReadLdapPassword;
  env.CatchStop = CatchStopSignals;
  env.ClientSettings = DefaultClientSettings(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  env.ErrIsTerminal = ::isatty(STDERR_FILENO) != 0;
  return env;
}

}  // namespace talvenor::cli
