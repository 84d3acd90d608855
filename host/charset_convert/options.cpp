#include "options.h"

#include <charconv>
#include <string_view>

#include "exit_status.h"

namespace pelkam::convert {

namespace {

const char kUsageLine[] =
    "usage: charset-convert -f FROM -t TO [-o OUTPUT] [--plugins DIR] [--buffer-size N] "
    "[FILE...]\n"
    "       charset-convert -l | --help\n";

const char kPairs[] = "one side must be UTF-8 and the other UTF-16, UTF-16BE or UTF-16LE";

[[noreturn]] void Usage(const std::string& problem) {
  throw Failure(ExitStatus::kUsage, "charset-convert: " + problem + "\n" + kUsageLine +
                                        "Try 'charset-convert --help' for more.");
}

Charset CharsetArgument(std::string_view option, const std::string& name) {
  const std::optional<Charset> charset = ParseCharset(name);
  if (!charset) Usage("unknown charset '" + name + "' for " + std::string(option) + ": " + kPairs);
  return *charset;
}

size_t BufferSizeArgument(const std::string& text) {
  size_t size = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, size);
  if (text.empty() || error != std::errc() || stop != end || size == 0 || size > kMaxBufferSize) {
    Usage("--buffer-size needs a whole number of bytes from 1 to " +
          std::to_string(kMaxBufferSize) + ", not '" + text + "'");
  }
  return size;
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& args) {
  Options options;
  std::optional<Charset> from;
  std::optional<Charset> to;
  bool onlyFiles = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (onlyFiles || arg == "-" || arg.empty() || arg[0] != '-') {
      options.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyFiles = true;
      continue;
    }
    // "--name=value", "--name value", "-x value" and "-xvalue".
    std::string name = arg;
    std::optional<std::string> attached;
    if (arg.starts_with("--")) {
      if (const size_t equals = arg.find('='); equals != std::string::npos) {
        name = arg.substr(0, equals);
        attached = arg.substr(equals + 1);
      }
    } else if (arg.size() > 2) {
      name = arg.substr(0, 2);
      attached = arg.substr(2);
    }
    auto value = [&]() -> std::string {
      if (attached) return *attached;
      if (i + 1 >= args.size()) Usage("option " + name + " needs a value");
      return args[++i];
    };
    auto noValue = [&] {
      if (attached) Usage("option " + name + " takes no value");
    };
    if (name == "-f" || name == "--from") {
      from = CharsetArgument(name, value());
    } else if (name == "-t" || name == "--to") {
      to = CharsetArgument(name, value());
    } else if (name == "-o" || name == "--output") {
      options.output = value();
      if (options.output->empty()) Usage("option " + name + " needs a file name");
    } else if (name == "--plugins") {
      options.pluginDir = value();
      // Empty, it would make every plug-in a name in the current folder.
      if (options.pluginDir->empty()) Usage("option " + name + " needs a folder");
    } else if (name == "--buffer-size") {
      options.bufferSize = BufferSizeArgument(value());
    } else if (name == "-l" || name == "--list") {
      noValue();
      options.action = Action::kList;
    } else if (name == "-h" || name == "--help") {
      noValue();
      options.action = Action::kHelp;
    } else {
      Usage("unknown option '" + arg + "'");
    }
  }
  if (options.action != Action::kConvert) return options;

  if (!from || !to) Usage(std::string("both -f FROM and -t TO are needed: ") + kPairs);
  if ((*from == Charset::kUtf8) == (*to == Charset::kUtf8)) {
    Usage("cannot convert " + std::string(CanonicalName(*from)) + " to " +
          std::string(CanonicalName(*to)) + ": " + kPairs);
  }
  options.from = *from;
  options.to = *to;
  if (options.inputs.empty()) options.inputs.push_back("-");
  return options;
}

std::string HelpText() {
  return std::string(kUsageLine) +
         R"(
Converts text between UTF-8 and UTF-16 with the charset plug-ins.

  -f, --from FROM      charset of the input
  -t, --to TO          charset of the output
                       One of them is UTF-8, the other UTF-16, UTF-16BE or
                       UTF-16LE; case, '-' and '_' do not matter (utf16le).
  -o, --output OUTPUT  write to OUTPUT instead of standard output; OUTPUT is
                       replaced only once every input has converted
  --plugins DIR        load the plug-ins from DIR (default: the install
                       folder beside the program, or a build tree's plugins/)
  --buffer-size N      read and write in pieces of N bytes (default 65536);
                       every N from 1 up gives the same output
  -l, --list           list the charsets and the plug-in file of each
  -h, --help           show this help

Each FILE (standard input when there is none, or for "-") is converted as a
text of its own and the results follow one another. UTF-16 input may start
with a byte-order mark (FE FF big-endian, FF FE little-endian; little-endian
without one); UTF-16 output is little-endian and starts with FF FE.

Exit status:
  0  every input converted
  1  ill-formed input, or input that ends inside a character; the message
     gives the file, the byte offset in it and the bytes
  2  usage error
  3  a plug-in is missing or cannot be loaded
  4  an input cannot be opened or read
  5  the output cannot be created, written or closed (full disk, closed pipe)
  6  anything else (such as memory running out)
Without -o, everything converted before an error has been written.
)";
}

}  // namespace pelkam::convert
