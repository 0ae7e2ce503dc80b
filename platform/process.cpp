#include "platform/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>
#include <thread>

extern char** environ;

namespace talvenor::platform {

TProcessResult RunProgram(const std::vector<std::string>& argv) {
  TProcessResult result;
  if (argv.empty()) return result;
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return result;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (rc != 0) {
    close(pipe_fds[0]);
    return result;
  }

  char buf[4096];
  for (;;) {
    const ssize_t n = read(pipe_fds[0], buf, sizeof buf);
    if (n > 0) {
      result.Output.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipe_fds[0]);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
  return result;
}

pid_t StartProgram(const std::vector<std::string>& argv, const std::filesystem::path& output,
                   const std::vector<std::string>& env) {
  if (argv.empty()) throw std::system_error(EINVAL, std::generic_category(), "no program");
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e) {
    const std::string_view var(*e);
    bool replaced = false;
    for (const auto& over : env) {
      const auto eq = over.find('=');
      if (eq != std::string::npos && var.size() > eq &&
          var.compare(0, eq + 1, over, 0, eq + 1) == 0)
        replaced = true;
    }
    if (!replaced) vars.emplace_back(var);
  }
  vars.insert(vars.end(), env.begin(), env.end());

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "cannot start " + argv[0]);
  return pid;
}

TOutputWait WaitForOutput(pid_t pid, const std::filesystem::path& output, const std::regex& pattern,
                          std::chrono::milliseconds timeout) {
  TOutputWait w;
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    {
      std::ifstream in(output, std::ios::binary);
      w.Output.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::smatch m;
    if (std::regex_search(w.Output, m, pattern)) {
      w.State = TOutputWait::Found;
      if (m.size() > 1) w.Capture = m[1];
      return w;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      w.State = TOutputWait::Ended;
      return w;
    }
    if (std::chrono::steady_clock::now() >= end) return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace talvenor::platform
