// Removes an unfinished output file when SIGINT, SIGTERM or SIGHUP end the
// program, so that an interrupted run leaves nothing behind either.
#ifndef PELKAM_CHARSET_CONVERT_REMOVAL_ON_SIGNAL_H
#define PELKAM_CHARSET_CONVERT_REMOVAL_ON_SIGNAL_H

#include <signal.h>

#include <string>

namespace pelkam::convert {

// From now on, one of those signals removes `path` before the program ends
// as the signal would have ended it. One file at a time.
void RemoveOnSignal(const std::string& path);

// The file is finished or gone: the signals no longer touch it.
void ForgetOnSignal();

// Holds those signals back for its lifetime, so that a file can be created
// and handed to RemoveOnSignal with no moment between the two at which a
// signal would leave it behind; one that came meanwhile arrives afterwards.
class SignalsHeld {
 public:
  SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
  ~SignalsHeld();

 private:
  sigset_t previous_;
};

}  // namespace pelkam::convert

#endif  // PELKAM_CHARSET_CONVERT_REMOVAL_ON_SIGNAL_H
