// charset-convert: converts files between UTF-8 and the forms of UTF-16
// through the charset plug-ins, in fixed-size pieces.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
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
#include "route.h"
#include "stream_converter.h"

namespace pelkam::convert {
namespace {

void PrintToStdout(const std::string& text) {
  DescriptorSink(STDOUT_FILENO, kStdoutName)
      .Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string ListText(const PluginShelf& shelf) {
  std::string text = "UTF-8      built in: the other side of every conversion\n";
  for (const Charset charset : kPluginCharsets) {
    std::string name(CanonicalName(charset));
    name.resize(11, ' ');
    const std::filesystem::path file = shelf.FileOf(charset);
    std::error_code error;
    text += name + file.string() + (std::filesystem::exists(file, error) ? "" : "  (missing)");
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
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
      });
}

// "bad.txt: 2 ill-formed sequences left out, the first at byte 6"
std::string IllFormedReport(const std::string& name, const IllFormedCount& count,
                            IllFormedAction action) {
  const bool one = count.sequences == 1;
  return name + ": " + std::to_string(count.sequences) + " ill-formed sequence" + (one ? "" : "s") +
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
  if (!IsStandardOutput(options.output)) {
    file = OpenOutput(*options.output);
    sink = file.get();
  } else {
    stdoutSink = std::make_unique<DescriptorSink>(STDOUT_FILENO, kStdoutName);
    sink = stdoutSink.get();
  }
  const std::unique_ptr<Progress> progress = MakeProgress(options);
  bool leftOut = false;
  try {
    for (const std::string& path : options.inputs) {
      InputFile input(path);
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
        const std::string report =
            IllFormedReport(input.name(), illFormed, options.conversion.illFormed);
        if (progress) {
          progress->Say(report);
        } else {
          std::fprintf(stderr, "%s\n", report.c_str());
        }
        leftOut = leftOut || options.conversion.illFormed == IllFormedAction::kSkip;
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
  return leftOut ? ExitStatus::kBadInput : ExitStatus::kSuccess;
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
  // A closed pipe is reported as a write error (EPIPE), never a silent exit.
  std::signal(SIGPIPE, SIG_IGN);
  ExitStatus status = ExitStatus::kSuccess;
  try {
    status = pelkam::convert::Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const pelkam::convert::Failure& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    status = failure.status();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "charset-convert: %s\n", error.what());
    status = ExitStatus::kInternal;
  }
  return static_cast<int>(status);
}
