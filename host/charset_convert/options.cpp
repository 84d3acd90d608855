// SPDX-License-Identifier: MIT
#include "options.h"

#include <cctype>
#include <charconv>
#include <sstream>
#include <string_view>

#include "exit_status.h"

#ifndef PELKAM_VERSION
#error "PELKAM_VERSION comes from the project's version in CMake"
#endif

namespace pelkam::convert {

namespace {

// Turns the argument list into an Options value in one left-to-right pass, or throws a usage
// failure at the first argument it cannot accept. ParseOptions looks an option up in one table
// through FindLong or FindShort, fetches its value where it takes one, and switches on the entry's
// key, with small helpers checking charsets, sizes and modes. When two options set the same thing,
// the later one wins; whether both charsets were given is checked only after the pass. The usage
// lines and the help text are separate from the table, so a new option has to be added to them by
// hand.
const char kUsageLines[] =
    "usage: charset-convert -f FROM -t TO [-c] [--invalid=stop|skip|replace]\n"
    "                       [--bom=keep|strip] [-o OUTPUT] [--plugins DIR]\n"
    "                       [--buffer-size N] [--progress] [-s] [--verbose]\n"
    "                       [FILE...]\n"
    "       charset-convert -l | --help | --usage | --version\n";

const char kCharsets[] = "the charsets are UTF-8, UTF-16, UTF-16BE and UTF-16LE";

// Being noreturn, it lets a value parser or a lookup end in a call to it without a return after
// it. The message carries no final newline, since main adds one when it prints the failure.
[[noreturn]] void Usage(const std::string& problem) {
  throw Failure(ExitStatus::kUsage,
                problem + "\n" + kUsageLines + "Try 'charset-convert --help' for more.");
}

// One value per meaning, not per spelling: --from and --from-code share kFrom, and FindLong relies
// on that to tell harmless overlaps from real ambiguity.
enum class Key {
  kFrom,
  kTo,
  kOutput,
  kPlugins,
  kBufferSize,
  kSkip,
  kInvalid,
  kBom,
  kProgress,
  kSilent,
  kVerbose,
  kList,
  kHelp,
  kUsage,
  kVersion,
};

struct Spec {
  const char* longName;  // nullptr for a short option alone
  char shortName;        // '\0' for a long option alone
  // For a short option this also decides what the rest of its argument is: the value (-fUTF-8) or
  // further options (-cl).
  bool takesValue;
  Key key;
};

// GNU iconv's spellings (--from-code, --to-code, -c, -s, --silent,
// --verbose, -?, --usage, -V) beside
// our own; a long option may be shortened to any prefix that names only one.
constexpr Spec kSpecs[] = {
    {"from-code", 'f', true, Key::kFrom},
    {"from", '\0', true, Key::kFrom},
    {"to-code", 't', true, Key::kTo},
    {"to", '\0', true, Key::kTo},
    {"output", 'o', true, Key::kOutput},
    {"plugins", '\0', true, Key::kPlugins},
    {"buffer-size", '\0', true, Key::kBufferSize},
    {nullptr, 'c', false, Key::kSkip},
    {"invalid", '\0', true, Key::kInvalid},
    {"bom", '\0', true, Key::kBom},
    {"progress", '\0', false, Key::kProgress},
    {"silent", 's', false, Key::kSilent},
    {"verbose", '\0', false, Key::kVerbose},
    {"list", 'l', false, Key::kList},
    {"help", 'h', false, Key::kHelp},
    {nullptr, '?', false, Key::kHelp},
    {"usage", '\0', false, Key::kUsage},
    {"version", 'V', false, Key::kVersion},
};

// An exact name wins at once; otherwise all entries are scanned for ones that begin with `name`.
// "fro" fits from-code and from, which share a key, so the later entry is returned and messages
// then say --from. "p" fits plugins and progress, whose keys differ, so it is refused. Returns
// nullptr when nothing fits.
const Spec* FindLong(const std::string& name) {
  const Spec* found = nullptr;
  for (const Spec& spec : kSpecs) {
    if (spec.longName == nullptr) continue;
    const std::string_view candidate = spec.longName;
    if (candidate == name) return &spec;
    if (!candidate.starts_with(name)) continue;
    if (found != nullptr && found->key != spec.key) {
      Usage("option '--" + name + "' is ambiguous");
    }
    found = &spec;
  }
  return found;
}

const Spec* FindShort(char name) {
  for (const Spec& spec : kSpecs) {
    if (spec.shortName == name) return &spec;
  }
  return nullptr;
}

// A charset as iconv takes it: a name, then perhaps "//" and iconv's
// error handlers ("UTF-8//IGNORE", "UTF-16LE//TRANSLIT//IGNORE",
// "UTF-8//TRANSLIT,IGNORE", or nothing, as in the "UTF-8//" of iconv -l).
struct CharsetSpelling {
  Charset charset;
  // ParseOptions turns this into the same two settings as -c.
  bool ignore = false;
  bool translit = false;
};

// The cast to unsigned char is needed because toupper is undefined for negative values other than
// EOF, which a byte above 7F can be where char is signed.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Splits at the first "//": "UTF-8//IGNORE" gives the name "UTF-8" and the handlers "IGNORE".
// Without "//" the whole text is the name, because substr takes npos as "to the end".
CharsetSpelling CharsetArgument(const std::string& option, const std::string& text) {
  const size_t slashes = text.find("//");
  const std::string name = text.substr(0, slashes);
  const std::optional<Charset> charset = ParseCharset(name);
  if (!charset) Usage("unknown charset '" + text + "' for " + option + ": " + kCharsets);
  CharsetSpelling spelling{*charset};
  if (slashes == std::string::npos) return spelling;
  std::string handlers = text.substr(slashes + 2);
  // With both separators turned into spaces, the stream's >> splits the words and swallows runs of
  // them: "TRANSLIT//IGNORE" yields two words, and a bare "//" yields none and so no error.
  for (char& c : handlers) {
    if (c == '/' || c == ',') c = ' ';
  }
  std::istringstream words(handlers);
  for (std::string word; words >> word;) {
    const std::string handler = Upper(word);
    if (handler == "IGNORE") {
      spelling.ignore = true;
    } else if (handler == "TRANSLIT") {
      spelling.translit = true;
    } else {
      Usage("unknown suffix '//" + word + "' in '" + text + "' for " + option +
            ": iconv's //IGNORE and //TRANSLIT are understood");
    }
  }
  return spelling;
}

// from_chars takes no leading space or plus sign, and no minus for an unsigned type, and reports
// overflow as an error. It stops quietly at the first non-digit, so `stop != end` is what refuses
// "64K". The upper limit is 268435456.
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

IllFormedAction InvalidArgument(const std::string& text) {
  if (text == "stop") return IllFormedAction::kStop;
  if (text == "skip") return IllFormedAction::kSkip;
  if (text == "replace") return IllFormedAction::kReplace;
  Usage("--invalid takes stop, skip or replace, not '" + text + "'");
}

bool StripArgument(const std::string& text) {
  if (text == "keep") return false;
  if (text == "strip") return true;
  Usage("--bom takes keep or strip, not '" + text + "'");
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& args) {
  Options options;
  // Kept apart from options.from and options.to, whose default of UTF-8 could not show that an
  // option was left out.
  std::optional<Charset> from;
  std::optional<Charset> to;
  bool onlyFiles = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Files and options may be mixed in any order. The test for an empty argument must come before
    // arg[0], and taking "-" here guarantees that a short run below has at least one character.
    if (onlyFiles || arg == "-" || arg.empty() || arg[0] != '-') {
      options.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyFiles = true;
      continue;
    }
    // "--name=value", "--name value", "-x value", "-xvalue", and short
    // options without a value run together ("-cl").
    std::string shortRun = arg.starts_with("--") ? "" : arg.substr(1);
    // A long option passes through once, as shortRun stays empty. "-cl" passes twice: the first
    // pass handles c and puts "l" back into shortRun, the second handles l.
    do {
      std::string name;
      std::optional<std::string> attached;
      const Spec* spec = nullptr;
      if (arg.starts_with("--")) {
        const size_t equals = arg.find('=');
        // For "--buffer-size=4096" the sign is at index 13, so 11 characters are taken after the
        // dashes. Only the first '=' splits, so a value may contain more of them. "--=x" leaves an
        // empty name, which must not reach FindLong, since every long name starts with it.
        const std::string bare = arg.substr(2, equals == std::string::npos ? equals : equals - 2);
        if (equals != std::string::npos) attached = arg.substr(equals + 1);
        spec = bare.empty() ? nullptr : FindLong(bare);
        name = spec != nullptr ? "--" + std::string(spec->longName) : arg;
      } else {
        spec = FindShort(shortRun[0]);
        name = std::string("-") + shortRun[0];
        if (shortRun.size() > 1) attached = shortRun.substr(1);
        shortRun.clear();
        // What follows a short option without a value is not its value but the next options, so it
        // goes back into the run.
        if (spec != nullptr && !spec->takesValue && attached) {
          shortRun = *attached;
          attached.reset();
        }
      }
      if (spec == nullptr) Usage("unknown option '" + name + "'");
      // Only a long option such as "--list=x" can get here with something attached; the short ones
      // have just handed it back.
      if (!spec->takesValue && attached) Usage("option " + name + " takes no value");
      std::string value;
      if (spec->takesValue) {
        if (attached) {
          value = *attached;
        } else if (i + 1 < args.size()) {
          // The next argument is taken whatever it looks like, so "-o -" works and "-o --list"
          // names a file. Advancing i keeps it from being read again as an option.
          value = args[++i];
        } else {
          Usage("option " + name + " needs a value");
        }
      }
      switch (spec->key) {
        case Key::kFrom:
        case Key::kTo: {
          const CharsetSpelling spelling = CharsetArgument(name, value);
          (spec->key == Key::kFrom ? from : to) = spelling.charset;
          // Counts on either side, -f or -t, and a later charset without the suffix does not undo
          // it.
          if (spelling.ignore) {
            options.conversion.illFormed = IllFormedAction::kSkip;
            options.skipStatus = SkipStatus::kLikeIconv;
          }
          if (spelling.translit) {
            options.notes.push_back(
                "'" + value +
                "': nothing is transliterated: every Unicode character has a form in UTF-8, "
                "UTF-16, UTF-16BE and UTF-16LE alike");
          }
          break;
        }
        case Key::kOutput:
          if (value.empty()) Usage("option " + name + " needs a file name");
          options.output = value;
          if (value == "-") options.output.reset();  // standard output, as for input
          break;
        case Key::kPlugins:
          if (value.empty()) Usage("option " + name + " needs a folder");
          options.pluginDir = value;
          break;
        case Key::kBufferSize:
          options.bufferSize = BufferSizeArgument(value);
          break;
        case Key::kSkip:
          // Both settings are written together here and under kInvalid, so whichever option comes
          // last decides both: "-c --invalid=skip" exits with 1 when something was left out, the
          // reverse order with 0 unless the input ended inside a character.
          options.conversion.illFormed = IllFormedAction::kSkip;
          options.skipStatus = SkipStatus::kLikeIconv;
          break;
        case Key::kInvalid:
          options.conversion.illFormed = InvalidArgument(value);
          options.skipStatus = SkipStatus::kOwn;
          break;
        case Key::kBom:
          options.conversion.stripUtf8Signature = StripArgument(value);
          break;
        case Key::kProgress:
          options.progress = true;
          break;
        case Key::kSilent:
          options.silent = true;
          break;
        case Key::kVerbose:
          options.verbose = true;
          break;
        case Key::kList:
          // Parsing goes on, so a bad option later in the line is still reported, and of several
          // such actions the last one counts.
          options.action = Action::kList;
          break;
        case Key::kHelp:
          options.action = Action::kHelp;
          break;
        case Key::kUsage:
          options.action = Action::kUsage;
          break;
        case Key::kVersion:
          options.action = Action::kVersion;
          break;
      }
    } while (!shortRun.empty());
  }
  // The other actions need no charsets, so they leave before the check for them.
  if (options.action != Action::kConvert) return options;

  if (!from || !to) Usage(std::string("both -f FROM and -t TO are needed: ") + kCharsets);
  options.from = *from;
  options.to = *to;
  // ConvertAll loops over the inputs, so without this entry it would read nothing at all.
  if (options.inputs.empty()) options.inputs.push_back("-");
  return options;
}

std::string UsageText() { return kUsageLines; }

std::string VersionText() { return std::string("charset-convert ") + PELKAM_VERSION + "\n"; }

// The raw string opens with a line break, which puts a blank line after the usage lines. The
// default of 65536 in the text is a literal and has to follow kDefaultBufferSize (64 * 1024).
std::string HelpText() {
  return std::string(kUsageLines) +
         R"(
Converts text between UTF-8, UTF-16, UTF-16BE and UTF-16LE with the charset
plug-ins; between two forms of UTF-16 it goes through UTF-8.

  -f, --from-code, --from FROM   charset of the input
  -t, --to-code, --to TO         charset of the output
                       case, '-' and '_' do not matter (utf16le, UTF_16LE);
                       iconv's suffixes are understood: //IGNORE is -c,
                       //TRANSLIT changes nothing, a bare // nothing
  -c                   skip ill-formed input as --invalid=skip does, with
                       iconv's exit status (0, unless the input ends inside
                       a character)
  --invalid=ACTION     what to do with ill-formed input, and with a character
                       cut off at the end of the input:
                         stop     stop there (the default)
                         skip     leave each ill-formed sequence out, go on
                         replace  write U+FFFD for each one, go on
  --bom=keep|strip     keep a leading EF BB BF of UTF-8 input as U+FEFF (the
                       default), or strip it
  -o, --output OUTPUT  write to OUTPUT instead of standard output ("-" is
                       standard output); a file is replaced only once every
                       input has converted
  --plugins DIR        load the plug-ins from DIR (default: the install
                       folder beside the program, or a build tree's plugins/)
  --buffer-size N      read and write in pieces of N bytes (default 65536);
                       every N from 1 up gives the same output
  --progress           show bytes done, rate and time left on standard error
  -s, --silent         say nothing of what was skipped or replaced (errors
                       are still reported)
  --verbose            name each input on standard error as it starts
  -l, --list           list the charsets and the plug-in file of each
  -h, -?, --help       show this help
  --usage              show the usage lines
  -V, --version        show the program's version

Each FILE (standard input when there is none, or for "-") is converted as a
text of its own and the results follow one another. UTF-16 input may start
with a byte-order mark (FE FF big-endian, FF FE little-endian; little-endian
without one); UTF-16 output is little-endian and starts with FF FE.

Exit status:
  0  every input converted (with --invalid=replace, also when some was
     replaced)
  1  ill-formed input, or input that ends inside a character; the message
     gives the file, the byte offset in it and the bytes (with
     --invalid=skip, some was left out: the message gives how much and where
     the first was; with -c, an input ended inside a character)
  2  usage error
  3  a plug-in is missing or cannot be loaded
  4  an input cannot be opened or read
  5  the output cannot be created, written or closed (full disk, closed pipe),
     or it is one of the inputs
  6  anything else (such as memory running out)
Without -o, everything converted before an error has been written.
)";
}

}  // namespace pelkam::convert
