#include "removal_on_signal.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace pelkam::convert {

namespace {

// A handler may only touch what needs no allocation and no lock.
char pathToRemove[PATH_MAX + 1];
volatile sig_atomic_t armed = 0;
bool handlersInstalled = false;

extern "C" void RemoveAndDie(int signal) {
  if (armed != 0) ::unlink(pathToRemove);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void InstallHandlers() {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    // A signal the caller chose to ignore (nohup, a background job) stays ignored.
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = RemoveAndDie;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
  handlersInstalled = true;
}

}  // namespace

void RemoveOnSignal(const std::string& path) {
  if (path.size() > PATH_MAX) return;
  armed = 0;
  std::memcpy(pathToRemove, path.c_str(), path.size() + 1);
  armed = 1;
  if (!handlersInstalled) InstallHandlers();
}

void ForgetOnSignal() { armed = 0; }

SignalsHeld::SignalsHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signal);
  ::sigprocmask(SIG_BLOCK, &held, &previous_);
}

SignalsHeld::~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace pelkam::convert
