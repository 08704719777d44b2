#include "qlv/platform/Interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
