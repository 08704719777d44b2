#include "qlv/platform/Interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace qlv::platform {
namespace {

// Each case runs in a child process: the handlers and the flag are
// process-wide. The child installs the handlers, receives `first` and, when
// `second` is set, that one too, then ends with the signal's status.
struct Case {
  const char* name;
  int first;
  int second;  // 0: none
  int expectSignal;
};

void RunChild(const Case& c) {
  InstallInterruptHandlers();
  ::raise(SIGPIPE);  // ignored
  ::raise(SIGXFSZ);  // ignored
  if (InterruptRequested()) _exit(10);
  ::raise(c.first);
  if (!InterruptRequested() || InterruptSignal() != c.first) _exit(11);
  if (c.second != 0) {
    ::raise(c.second);  // ends the process at once
    _exit(12);
  }
  EndWithInterruptSignal();
  _exit(13);
}

TEST(InterruptTest, StopSignalsSetTheFlagAndEndWithTheirStatus) {
  const Case cases[] = {
      {"SIGINT", SIGINT, 0, SIGINT},
      {"SIGTERM", SIGTERM, 0, SIGTERM},
      {"SIGHUP", SIGHUP, 0, SIGHUP},
      {"second signal ends at once", SIGTERM, SIGINT, SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) RunChild(c);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), c.expectSignal);
  }
}

// Ignoring the write signals alone (what a program does before its first
// line): a write into a pipe without a reader fails with EPIPE instead of
// ending the process, and the stop signals still end it as before.
TEST(InterruptTest, WriteSignalsAloneAreIgnored) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    IgnoreWriteSignals();
    int fds[2];
    if (::pipe(fds) != 0) _exit(10);
    ::close(fds[0]);
    errno = 0;
    if (::write(fds[1], "x", 1) != -1 || errno != EPIPE) _exit(11);
    ::raise(SIGXFSZ);
    if (InterruptRequested()) _exit(12);
    ::raise(SIGTERM);  // not handled: ends the process
    _exit(13);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST(InterruptTest, WithoutASignalEndingReturns) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    EndWithInterruptSignal();
    _exit(InterruptRequested() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace qlv::platform
