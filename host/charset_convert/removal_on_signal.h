// SPDX-License-Identifier: MIT
// What a signal that ends the program does first: removes an unfinished,
// named output file, so that an interrupted run leaves nothing behind
// either (only the named temporary file needs this; an unnamed one,
// O_TMPFILE, vanishes by itself), and ends a progress line left open on
// standard error.
#ifndef PELKAM_CHARSET_CONVERT_REMOVAL_ON_SIGNAL_H
#define PELKAM_CHARSET_CONVERT_REMOVAL_ON_SIGNAL_H

#include <signal.h>

#include <string>

namespace pelkam::convert {

// From now on, every signal whose default action ends the program (and
// that the caller has not chosen to ignore) removes `name` in the folder
// `dirFd` before the program ends as that signal would have ended it. One
// file at a time; `dirFd` must stay open until ForgetOnSignal().
void RemoveOnSignal(int dirFd, const std::string& name);

// The file is finished or gone: the signals no longer touch it.
void ForgetOnSignal();

// Whether standard error has a line without its newline (a progress line
// drawn in place), which a signal ending the program then ends.
void EndLineOnSignal(bool lineOpen);

// Holds those signals back for its lifetime, so that a file can be created
// and handed to RemoveOnSignal, or renamed and forgotten, with no moment
// between the two at which a signal would leave it behind; one that came
// meanwhile arrives afterwards.
class SignalsHeld {
 public:
  SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
  ~SignalsHeld();

 private:
  sigset_t previous_{};
};

}  // namespace pelkam::convert

#endif  // PELKAM_CHARSET_CONVERT_REMOVAL_ON_SIGNAL_H
