// Runs a program as a child process for the end-to-end tests: given
// arguments and a complete environment, standard input at its end, standard
// output into a file (or into a pipe nobody reads) and standard error into
// a second one, optional file-size and address-space limits, optionally as
// another user and with another umask, an optional signal sent while it
// runs, and a time bound after which the child is killed (a hanging program
// fails the test instead of hanging it).
#pragma once

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qlv::app_test {

struct ProcessResult {
  int exitCode = -1;      // the child's exit status (255 for a return of -1)
  bool finished = false;  // false: killed at the time bound, or did not exit normally
  std::string out;        // everything the child wrote to standard output
  std::string err;        // everything it wrote to standard error
  int signal = 0;         // the signal that ended it, 0 when it exited
};

struct ProcessOptions {
  std::filesystem::path workDir = ".";
  std::filesystem::path stdoutFile;  // required
  std::filesystem::path stderrFile;  // empty: "<stdoutFile>.err"
  uint64_t fileSizeLimit = 0;        // RLIMIT_FSIZE in bytes; 0 leaves it alone
  // With a file-size limit, SIGXFSZ is ignored in the child unless this is
  // false (then the program's own handling is what counts).
  bool ignoreFileSizeSignal = true;
  uint64_t addressSpaceLimit = 0;  // RLIMIT_AS in bytes; 0 leaves it alone
  // Sent once, the first time sendWhen() answers true (polled every 10 ms
  // while the child runs; null: at once).
  int sendSignal = 0;
  std::function<bool()> sendWhen;
  // Called once right after the signal was sent (e.g. to let a child go on
  // that waits for the test).
  std::function<void()> afterSend;
  // Standard output is a pipe whose reading end is closed before the child
  // starts, as in "program | true": its every write fails (out stays empty).
  bool stdoutWithoutReader = false;
  // Runs the child as this user and group (the tests' user must be the
  // super-user); 0 leaves them alone.
  uid_t runAsUser = 0;
  gid_t runAsGroup = 0;
  // The child's umask; negative leaves the test's own.
  int umask = -1;
  int timeoutSeconds = 120;
};

inline ProcessResult RunProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                                const ProcessOptions& options) {
  // Everything the child needs is prepared before the fork: after it only
  // async-signal-safe calls are made.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const std::string workDir = options.workDir.string();
  const std::string outPath = options.stdoutFile.string();
  const std::string errPath =
      options.stderrFile.empty() ? outPath + ".err" : options.stderrFile.string();

  ProcessResult result;
  int deadPipe[2] = {-1, -1};
  if (options.stdoutWithoutReader) {
    if (::pipe(deadPipe) != 0) return result;
    ::close(deadPipe[0]);
  }
  const pid_t pid = ::fork();
  if (pid < 0) return result;
  if (pid == 0) {
    if (::chdir(workDir.c_str()) != 0) ::_exit(126);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, STDIN_FILENO);
    ::dup2(options.stdoutWithoutReader ? deadPipe[1] : out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    if (deadPipe[1] >= 0) ::close(deadPipe[1]);
    // A test program may ignore SIGPIPE; the child starts as a shell
    // would start it, with the default action.
    ::signal(SIGPIPE, SIG_DFL);
    if (options.fileSizeLimit != 0) {
      // A write beyond the limit then fails with EFBIG instead of killing
      // the process; an ignored signal stays ignored across exec.
      if (options.ignoreFileSizeSignal) ::signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit {};
      limit.rlim_cur = limit.rlim_max = options.fileSizeLimit;
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    if (options.addressSpaceLimit != 0) {
      struct rlimit limit {};
      limit.rlim_cur = limit.rlim_max = options.addressSpaceLimit;
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
    }
    if (options.umask >= 0) ::umask(static_cast<mode_t>(options.umask));
    if (options.runAsUser != 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(options.runAsGroup) != 0 || ::setuid(options.runAsUser) != 0) {
        ::_exit(126);
      }
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }

  int status = 0;
  bool reaped = false;
  bool sent = options.sendSignal == 0;
  for (int waited = 0; waited < options.timeoutSeconds * 100; ++waited) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      reaped = true;
      break;
    }
    if (!sent && (!options.sendWhen || options.sendWhen())) {
      ::kill(pid, options.sendSignal);
      sent = true;
      if (options.afterSend) options.afterSend();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (deadPipe[1] >= 0) ::close(deadPipe[1]);
  if (!reaped) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  } else if (WIFEXITED(status)) {
    result.finished = true;
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  const auto readAll = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  result.out = readAll(outPath);
  result.err = readAll(errPath);
  return result;
}

}  // namespace qlv::app_test
