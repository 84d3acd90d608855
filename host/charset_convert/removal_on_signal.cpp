// SPDX-License-Identifier: MIT
#include "removal_on_signal.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace pelkam::convert {

namespace {

// Every signal whose default action ends the process (with or without a
// core dump). SIGKILL and SIGSTOP cannot be caught; the real-time signals
// are added where the list is built, since SIGRTMIN is not a constant.
constexpr int kEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
    SIGFPE,    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
    SIGXCPU,   SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

std::vector<int> EndingSignals() {
  std::vector<int> signals(std::begin(kEndingSignals), std::end(kEndingSignals));
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
  return signals;
}

// A handler may only touch what needs no allocation and no lock.
char nameToRemove[NAME_MAX + 1];
volatile sig_atomic_t folderOfName = -1;
volatile sig_atomic_t armed = 0;
volatile sig_atomic_t lineOpenOnStderr = 0;
bool handlersInstalled = false;
// What each signal did before, so that the ending is the one it would have
// been (the default action, or a sanitizer's report of a crash).
struct sigaction previousAction[_NSIG];

extern "C" void RemoveAndEnd(int signal) {
  if (armed != 0) {
    armed = 0;
    ::unlinkat(folderOfName, nameToRemove, 0);
  }
  if (lineOpenOnStderr != 0) {
    lineOpenOnStderr = 0;
    const ssize_t ignored = ::write(STDERR_FILENO, "\n", 1);
    (void)ignored;
  }
  ::sigaction(signal, &previousAction[signal], nullptr);
  // Still blocked while this handler runs: it arrives, with the previous
  // action, as the handler returns (or, for a fault, when the faulting
  // instruction runs again).
  ::raise(signal);
}

void InstallHandlers() {
  for (const int signal : EndingSignals()) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0) continue;
    // A signal the caller chose to ignore (nohup, a background job, the
    // SIGPIPE that main() turns into EPIPE) stays ignored.
    if (current.sa_handler == SIG_IGN) continue;
    previousAction[signal] = current;
    struct sigaction action {};
    action.sa_handler = RemoveAndEnd;
    sigemptyset(&action.sa_mask);
    // Emulators keep a few real-time signals for themselves: those refuse.
    ::sigaction(signal, &action, nullptr);
  }
  handlersInstalled = true;
}

}  // namespace

void RemoveOnSignal(int dirFd, const std::string& name) {
  if (name.size() > NAME_MAX) return;
  armed = 0;
  std::memcpy(nameToRemove, name.c_str(), name.size() + 1);
  folderOfName = dirFd;
  armed = 1;
  if (!handlersInstalled) InstallHandlers();
}

void ForgetOnSignal() { armed = 0; }

void EndLineOnSignal(bool lineOpen) {
  lineOpenOnStderr = lineOpen ? 1 : 0;
  if (lineOpen && !handlersInstalled) InstallHandlers();
}

SignalsHeld::SignalsHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal : EndingSignals()) {
    // A fault's signal cannot wait: held, it would end the program at once
    // without the handler.
    if (signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE ||
        signal == SIGTRAP || signal == SIGSYS) {
      continue;
    }
    sigaddset(&held, signal);
  }
  ::sigprocmask(SIG_BLOCK, &held, &previous_);
}

SignalsHeld::~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace pelkam::convert
