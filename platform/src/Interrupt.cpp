#include "qlv/platform/Interrupt.h"

#include <signal.h>

#include <atomic>
#include <csignal>

namespace qlv::platform {
namespace {

// Written by the handler: lock-free atomics are async-signal-safe.
std::atomic<int> gSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnStopSignal(int signal) {
  int expected = 0;
  if (!gSignal.compare_exchange_strong(expected, signal)) {
    // A second request while the first is handled: end now, as asked.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
  }
}

}  // namespace

void IgnoreWriteSignals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

void InstallInterruptHandlers() {
  IgnoreWriteSignals();

  struct sigaction stop {};
  stop.sa_handler = &OnStopSignal;
  sigemptyset(&stop.sa_mask);
  for (int s : kStopSignals) sigaddset(&stop.sa_mask, s);
  stop.sa_flags = SA_RESTART;
  for (int s : kStopSignals) ::sigaction(s, &stop, nullptr);
}

bool InterruptRequested() { return gSignal.load(std::memory_order_relaxed) != 0; }

int InterruptSignal() { return gSignal.load(std::memory_order_relaxed); }

void RequestInterrupt(int signal) {
  int expected = 0;
  gSignal.compare_exchange_strong(expected, signal);
}

void EndWithInterruptSignal() {
  const int signal = InterruptSignal();
  if (signal == 0) return;
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(signal, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
}

}  // namespace qlv::platform
