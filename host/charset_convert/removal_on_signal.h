// Removes an unfinished output file when SIGINT, SIGTERM or SIGHUP end the
// program, so that an interrupted run leaves nothing behind either.
#ifndef PELKAM_CHARSET_CONVERT_REMOVAL_ON_SIGNAL_H
#define PELKAM_CHARSET_CONVERT_REMOVAL_ON_SIGNAL_H

#include <string>

namespace pelkam::convert {

// From now on, one of those signals removes `path` before the program ends
// as the signal would have ended it. One file at a time.
void RemoveOnSignal(const std::string& path);

// The file is finished or gone: the signals no longer touch it.
void ForgetOnSignal();

}  // namespace pelkam::convert

#endif  // PELKAM_CHARSET_CONVERT_REMOVAL_ON_SIGNAL_H
