// SPDX-License-Identifier: MIT
// charset-convert: converts files between UTF-8 and the forms of UTF-16
// through the charset plug-ins, in fixed-size pieces.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "exit_status.h"
#include "file_io.h"
#include "options.h"
#include "output_file.h"
#include "plugin_shelf.h"
#include "progress.h"
#include "quoting.h"
#include "removal_on_signal.h"
#include "route.h"
#include "stream_converter.h"

namespace pelkam::convert {
namespace {

void PrintToStdout(const std::string& text) {
  DescriptorSink(STDOUT_FILENO, kStdoutName)
      .Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Each plug-in is loaded, so that one the program could not use (missing,
// of another machine, lacking an export) says so and why.
std::string ListText(const PluginShelf& shelf) {
  std::string text =
      "UTF-8      built in: the other side of every conversion (UTF-8 to UTF-8 is checked by "
      "the UTF-16LE plug-in)\n";
  for (const Charset charset : kPluginCharsets) {
    std::string name(CanonicalName(charset));
    name.resize(11, ' ');
    const std::filesystem::path file = shelf.FileOf(charset);
    text += name + file.string();
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0 && errno == ENOENT) {
      text += "  (missing)";
    } else if (const std::string problem = PluginShelf::ProblemWith(file, charset);
               !problem.empty()) {
      text += "  (not usable: " + problem + ")";
    }
    if (charset == Charset::kUtf16) {
      text += "  (reading also uses UTF-16BE and UTF-16LE, writing UTF-16LE)";
    }
    text += "\n";
  }
  return text;
}

// The bytes of all inputs, when each is a regular file (so its size is known).
std::optional<uint64_t> TotalSize(const std::vector<std::string>& inputs) {
  uint64_t total = 0;
  for (const std::string& path : inputs) {
    struct stat status {};
    const int got = path == "-" ? ::fstat(STDIN_FILENO, &status) : ::stat(path.c_str(), &status);
    if (got != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    total += static_cast<uint64_t>(status.st_size);
  }
  return total;
}

std::unique_ptr<Progress> MakeProgress(const Options& options) {
  if (!options.progress) return nullptr;
  return std::make_unique<Progress>(
      TotalSize(options.inputs), ::isatty(STDERR_FILENO) == 1,
      [] { return std::chrono::steady_clock::now(); },
      [](const std::string& text) {
        // A signal that ends the run meanwhile ends the line first, so that
        // the shell's prompt does not land on it.
        const bool lineLeftOpen = !text.ends_with('\n');
        if (lineLeftOpen) EndLineOnSignal(true);
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
        if (!lineLeftOpen) EndLineOnSignal(false);
      });
}

// Says `message` on standard error, on a line of its own beside the
// progress line.
void Say(Progress* progress, const std::string& message) {
  if (progress != nullptr) {
    progress->Say(message);
  } else {
    std::fprintf(stderr, "%s\n", message.c_str());
  }
}

// Refuses an input that is the file the text goes into as it converts: the
// run would read its own output and, appending, never end.
void CheckNotOutput(const std::string& name, const std::optional<FileIdentity>& input,
                    const std::optional<FileIdentity>& output) {
  if (input && output && *input == *output) {
    throw Failure(ExitStatus::kOutput, name + ": input file is output file");
  }
}

std::string InputName(const std::string& path) {
  return path == "-" ? kStdinName : QuotedName(path);
}

// "charset-convert: bad.txt: 2 ill-formed sequences left out, the first at byte 6"
std::string IllFormedReport(const std::string& name, const IllFormedCount& count,
                            IllFormedAction action) {
  const bool one = count.sequences == 1;
  return "charset-convert: " + name + ": " + std::to_string(count.sequences) +
         " ill-formed sequence" + (one ? "" : "s") +
         (action == IllFormedAction::kSkip ? " left out" : " replaced by U+FFFD") +
         (one ? ", at byte " : ", the first at byte ") + std::to_string(count.firstOffset);
}

ExitStatus ConvertAll(const Options& options, PluginShelf& shelf) {
  StreamConverter converter(RouteFor(shelf, options.from, options.to),
                            std::string(CanonicalName(options.from)), options.bufferSize,
                            options.conversion);
  std::unique_ptr<OutputFile> file;
  std::unique_ptr<DescriptorSink> stdoutSink;
  ByteSink* sink = nullptr;
  std::optional<FileIdentity> inPlace;
  if (!IsStandardOutput(options.output)) {
    file = OpenOutput(*options.output);
    sink = file.get();
    inPlace = file->WrittenInPlace();
  } else {
    stdoutSink = std::make_unique<DescriptorSink>(STDOUT_FILENO, kStdoutName);
    sink = stdoutSink.get();
    inPlace = RegularFileOn(STDOUT_FILENO);
  }
  // Every input before anything is written; each again once open, in case
  // its name has come to lead elsewhere.
  for (const std::string& path : options.inputs) {
    CheckNotOutput(InputName(path), RegularFileAt(path), inPlace);
  }
  const std::unique_ptr<Progress> progress = MakeProgress(options);
  for (const std::string& note : options.notes) {
    if (!options.silent) Say(progress.get(), "charset-convert: " + note);
  }
  bool failedStatus = false;
  try {
    for (const std::string& path : options.inputs) {
      InputFile input(path);
      CheckNotOutput(input.name(), RegularFileOn(input.fd()), inPlace);
      if (options.verbose) Say(progress.get(), "charset-convert: converting " + input.name());
      IllFormedCount illFormed;
      try {
        if (progress) {
          CountingSource counted(input, *progress);
          illFormed = converter.Convert(counted, *sink);
        } else {
          illFormed = converter.Convert(input, *sink);
        }
      } catch (const BadInput& bad) {
        throw Failure(ExitStatus::kBadInput, input.name() + ": " + bad.what());
      }
      if (illFormed.sequences > 0) {
        if (!options.silent) {
          Say(progress.get(),
              IllFormedReport(input.name(), illFormed, options.conversion.illFormed));
        }
        // iconv's -c fails only for a character cut off at the end.
        if (options.conversion.illFormed == IllFormedAction::kSkip) {
          failedStatus =
              failedStatus || options.skipStatus == SkipStatus::kOwn || illFormed.endedInside;
        }
      }
    }
  } catch (...) {
    // The line ends before the message of what stopped it.
    if (progress) progress->Finish();
    throw;
  }
  if (progress) progress->Finish();
  // What was left out is said on standard error and in the status; the
  // output is what the user asked for, so it is kept.
  if (file) file->Finish();
  return failedStatus ? ExitStatus::kBadInput : ExitStatus::kSuccess;
}

ExitStatus Run(const std::vector<std::string>& args) {
  const Options options = ParseOptions(args);
  switch (options.action) {
    case Action::kHelp:
      PrintToStdout(HelpText());
      return ExitStatus::kSuccess;
    case Action::kUsage:
      PrintToStdout(UsageText());
      return ExitStatus::kSuccess;
    case Action::kVersion:
      PrintToStdout(VersionText());
      return ExitStatus::kSuccess;
    case Action::kList:
    case Action::kConvert:
      break;
  }
  PluginShelf shelf(options.pluginDir ? std::filesystem::path(*options.pluginDir)
                                      : DefaultPluginDir());
  ExitStatus status = ExitStatus::kSuccess;
  if (options.action == Action::kList) {
    PrintToStdout(ListText(shelf));
  } else {
    status = ConvertAll(options, shelf);
  }
  if (IsStandardOutput(options.output)) CloseStandardOutput();
  return status;
}

}  // namespace
}  // namespace pelkam::convert

int main(int argc, char** argv) {
  using pelkam::convert::ExitStatus;
  pelkam::convert::OpenClosedStandardDescriptors();
  // A closed pipe is reported as a write error (EPIPE), never a silent exit.
  std::signal(SIGPIPE, SIG_IGN);
  ExitStatus status = ExitStatus::kSuccess;
  try {
    status = pelkam::convert::Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const pelkam::convert::Failure& failure) {
    std::fprintf(stderr, "charset-convert: %s\n", failure.what());
    status = failure.status();
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "charset-convert: out of memory\n");
    status = ExitStatus::kInternal;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "charset-convert: %s\n", error.what());
    status = ExitStatus::kInternal;
  }
  return static_cast<int>(status);
}
