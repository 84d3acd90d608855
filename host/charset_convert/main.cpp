// charset-convert: converts files between UTF-8 and UTF-16 through the
// charset plug-ins, in fixed-size pieces.
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "exit_status.h"
#include "file_io.h"
#include "options.h"
#include "output_file.h"
#include "plugin_shelf.h"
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

void ConvertAll(const Options& options, PluginShelf& shelf) {
  StreamConverter converter(shelf.RouteFor(options.from, options.to),
                            std::string(CanonicalName(options.from)), options.bufferSize);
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
  for (const std::string& path : options.inputs) {
    InputFile input(path);
    try {
      converter.Convert(input, *sink);
    } catch (const BadInput& bad) {
      throw Failure(ExitStatus::kBadInput, input.name() + ": " + bad.what());
    }
  }
  if (file) file->Finish();
}

ExitStatus Run(const std::vector<std::string>& args) {
  const Options options = ParseOptions(args);
  if (options.action == Action::kHelp) {
    PrintToStdout(HelpText());
    return ExitStatus::kSuccess;
  }
  PluginShelf shelf(options.pluginDir ? std::filesystem::path(*options.pluginDir)
                                      : DefaultPluginDir());
  if (options.action == Action::kList) {
    PrintToStdout(ListText(shelf));
  } else {
    ConvertAll(options, shelf);
  }
  if (IsStandardOutput(options.output)) CloseStandardOutput();
  return ExitStatus::kSuccess;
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
