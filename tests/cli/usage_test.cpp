// SPDX-License-Identifier: MIT
// The command line: charset names, usage errors, --help, -l, and finding
// the plug-ins beside the program.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "bytes.h"
#include "cli_fixture.h"
#include "cli_paths.h"

namespace pelkam::test {
namespace {

// Each test runs the converter with a set of arguments and some input bytes, then compares exit
// status, standard output and standard error with what it expects. Most tests are tables: a loop
// hands a row to RunCli and checks the ProgramRun that comes back, so a new case is usually a new
// row. Where standard output is text, it is turned from bytes into a string first, and Contains
// looks for fragments in it. The two fixture classes serve the tests that need a scratch folder,
// one for output files and one for a copied installation.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(CliUsage, CharsetNamesIgnoreCaseDashAndUnderscore) {
  // With case, dashes and underscores set aside, all four names come down to utf16le. The output
  // 41 00 is U+0041 with its low byte first and no byte order mark in front.
  for (const char* name : {"UTF-16LE", "utf16le", "UTF_16LE", "Utf-16_le"}) {
    SCOPED_TRACE(name);
    const ProgramRun run = RunCli({"-f", "utf8", "-t", name}, "", Hex("41"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, Hex("41 00"));
  }
  // --name=value and -xvalue spellings of the options.
  const ProgramRun run = RunCli({"--from=utf-16be", "-tUTF-8", "--buffer-size=1"}, "", Hex("0041"));
  EXPECT_EQ(run.status, 0) << run.err;
  // The requested buffer is smaller than one UTF-16 unit, so this also checks that 00 and 41 are
  // still joined into U+0041.
  EXPECT_EQ(run.out, Hex("41"));
}

// The spellings people bring from iconv, and ours, for the same things.
TEST(CliUsage, OptionSpellings) {
  // One run: the complete argument list, the input and the expected output as hex text for Hex,
  // and the exit status.
  struct Spelling {
    std::vector<std::string> args;
    const char* input;
    // Holds whatever was converted before a stop as well: 41 FF 42 with --invalid=stop expects
    // 4100 together with status 1.
    const char* output;
    // Rows can differ in this alone. For 41 FF 42 both orders of -c and --invalid=skip write 4100
    // 4200, but the later option decides the status: 0 when -c comes last, 1 when --invalid=skip
    // does.
    int status;
  };
  // Some rows need working out. EFBB 41 under --bom=strip holds only two of the signature's three
  // bytes, so nothing is stripped and the pair becomes a single U+FFFD, EFBFBD. 4100 00DC is
  // U+0041 and then a lone low surrogate, which //IGNORE leaves out. Output to plain UTF-16 starts
  // with FFFE, the little-endian mark, while FEFF at the start of UTF-16 input selects big-endian
  // and is not passed on as a character.
  for (const Spelling& c : std::vector<Spelling>{
           {{"-f", "UTF-8", "-t", "UTF-16LE"}, "41", "4100", 0},
           {{"-fUTF-8", "-tUTF-16LE"}, "41", "4100", 0},
           {{"--from-code=UTF-8", "--to-code=UTF-16LE"}, "41", "4100", 0},
           {{"--from-code", "UTF-8", "--to-code", "UTF-16LE"}, "41", "4100", 0},
           {{"--from=utf8", "--to", "utf16le"}, "41", "4100", 0},
           // Long options shortened as far as they stay unambiguous.
           {{"--from-c=utf8", "--to-c", "utf16le", "--buf=1"}, "41", "4100", 0},
           {{"-f", "UTF-8", "-t", "UTF-16LE", "--", "-"}, "41", "4100", 0},
           // Ill-formed input: stop, skip, replace. -c and //IGNORE skip with
           // the status of glibc's iconv -c: 0, unless the input ends inside
           // a character; --invalid=skip says 1 whenever something was left out.
           {{"-f", "UTF-8", "-t", "UTF-16LE"}, "41 FF 42", "4100", 1},
           {{"-f", "UTF-8", "-t", "UTF-16LE", "--invalid=stop"}, "41 FF 42", "4100", 1},
           {{"-c", "-f", "UTF-8", "-t", "UTF-16LE"}, "41 FF 42", "4100 4200", 0},
           {{"-cf", "UTF-8", "-t", "UTF-16LE"}, "41 FF 42", "4100 4200", 0},
           {{"-cfUTF-8", "-tUTF-16LE"}, "41 FF 42", "4100 4200", 0},
           {{"-c", "-f", "UTF-8", "-t", "UTF-16LE"}, "41 E2 82", "4100", 1},
           {{"-c", "-f", "UTF-8", "-t", "UTF-16LE"}, "41 FF E2 82", "4100", 1},
           {{"-f", "UTF-8", "-t", "UTF-16LE//IGNORE"}, "41 FF 42", "4100 4200", 0},
           {{"-f", "UTF-8//ignore", "-t", "UTF-16LE"}, "41 FF 42", "4100 4200", 0},
           {{"-f", "UTF-8", "-t", "UTF-16LE//TRANSLIT//IGNORE"}, "41 FF 42", "4100 4200", 0},
           {{"-f", "UTF-8", "-t", "UTF-16LE//TRANSLIT,IGNORE"}, "41 FF 42", "4100 4200", 0},
           {{"-f", "UTF-16LE", "-t", "UTF-8//IGNORE"}, "4100 00DC", "41", 0},
           {{"-f", "UTF-8", "-t", "UTF-16LE//IGNORE", "--invalid=skip"}, "FF", "", 1},
           {{"--invalid=skip", "-f", "UTF-8", "-t", "UTF-16LE"}, "41 FF 42", "4100 4200", 1},
           {{"--invalid=skip", "-c", "-f", "UTF-8", "-t", "UTF-16LE"}, "41 FF 42", "4100 4200", 0},
           {{"-c", "--invalid=skip", "-f", "UTF-8", "-t", "UTF-16LE"}, "41 FF 42", "4100 4200", 1},
           // The bare "//" of iconv -l's names, and //TRANSLIT, which has
           // nothing to do here.
           {{"-f", "UTF-8//", "-t", "UTF-16LE//"}, "41", "4100", 0},
           {{"-f", "UTF-8", "-t", "UTF-16LE//TRANSLIT"}, "41 FF", "4100", 1},
           {{"--invalid", "replace", "-f", "UTF-8", "-t", "UTF-16LE"},
            "41 FF 42",
            "4100 FDFF 4200",
            0},
           // The last word on ill-formed input wins.
           {{"-c", "--inv=replace", "-f", "UTF-8", "-t", "UTF-16LE"}, "FF", "FDFF", 0},
           {{"--invalid=replace", "-c", "-f", "UTF-8", "-t", "UTF-16LE"}, "FF", "", 0},
           // A UTF-8 signature: kept as U+FEFF unless stripped, and only at the start.
           {{"-f", "UTF-8", "-t", "UTF-16"}, "EFBBBF 41", "FFFE FFFE 4100", 0},
           {{"--bom=keep", "-f", "UTF-8", "-t", "UTF-16"}, "EFBBBF 41", "FFFE FFFE 4100", 0},
           {{"--bom=strip", "-f", "UTF-8", "-t", "UTF-16"}, "EFBBBF 41", "FFFE 4100", 0},
           {{"--bom=strip", "-f", "UTF-8", "-t", "UTF-16BE"}, "EFBBBF EFBBBF", "FEFF", 0},
           {{"--bom=strip", "-f", "UTF-8", "-t", "UTF-8", "--buffer-size=1"}, "EFBBBF 41", "41", 0},
           {{"--bom=strip", "--invalid=replace", "-f", "UTF-8", "-t", "UTF-8", "--buffer-size=2"},
            "EFBB 41",
            "EFBFBD 41",
            0},
           {{"--bom=strip", "-f", "UTF-16LE", "-t", "UTF-8"}, "FFFE", "EFBBBF", 0},
           // Every pair, each way round, and a charset to itself.
           {{"-f", "UTF-16LE", "-t", "UTF-16BE"}, "3DD8 00DE", "D83D DE00", 0},
           {{"-f", "UTF-16BE", "-t", "UTF-16"}, "0041", "FFFE 4100", 0},
           {{"-f", "UTF-16", "-t", "UTF-16BE"}, "FEFF 0041", "0041", 0},
           {{"-f", "UTF-16", "-t", "UTF-16"}, "FEFF 0041", "FFFE 4100", 0},
           {{"-f", "UTF-8", "-t", "UTF-8"}, "41 C3A9 F09F9880", "41 C3A9 F09F9880", 0},
           {{"-f", "UTF-8", "-t", "UTF-8"}, "41 C0 80", "41", 1},
       }) {
    // The input is part of the trace because several rows share the same arguments and differ only
    // in their bytes.
    SCOPED_TRACE(testing::PrintToString(c.args) + " [" + c.input + "]");
    const ProgramRun run = RunCli(c.args, "", Hex(c.input));
    EXPECT_EQ(run.status, c.status) << run.err;
    // Compared for failing runs too, so output that goes missing before an error is noticed.
    EXPECT_EQ(run.out, Hex(c.output));
  }
}

// What standard error says: -s keeps the report of skipped and replaced
// sequences (and the note on //TRANSLIT) back but not errors; --verbose
// names each input as it starts.
TEST(CliUsage, SilentAndVerbose) {
  // The arguments here are only the additions; the loop puts the same -f and -t in front of them.
  struct Case {
    std::vector<std::string> args;
    const char* input;
    // The whole of standard error, not a fragment, so an extra line fails the row. An empty string
    // demands silence.
    std::string err;
    int status;
  };
  // Byte positions count from 0: in 41 FF the ill-formed byte is the second one and is reported at
  // byte 1.
  const std::string skipped =
      "charset-convert: <stdin>: 1 ill-formed sequence left out, at byte 1\n";
  const std::string translit =
      "charset-convert: 'UTF-16LE//TRANSLIT': nothing is transliterated: every Unicode character "
      "has a form in UTF-8, UTF-16, UTF-16BE and UTF-16LE alike\n";
  // In the -cs row the input ends inside a character: -s removes the report, but the status is
  // still 1. Naming standard input twice with --verbose gives two lines, one for each operand.
  for (const Case& c : std::vector<Case>{
           {{"-c"}, "41 FF", skipped, 0},
           {{"-c", "-s"}, "41 FF", "", 0},
           {{"--invalid=replace", "--silent"}, "41 FF", "", 0},
           {{"-cs"}, "41 E2 82", "", 1},
           // Errors are still said.
           {{"-s"}, "41 FF", "charset-convert: <stdin>: ill-formed UTF-8 at byte 1: FF\n", 1},
           {{"-t", "UTF-16LE//TRANSLIT"}, "41", translit, 0},
           {{"-t", "UTF-16LE//TRANSLIT", "-s"}, "41", "", 0},
           {{"--verbose", "-c"}, "41 FF", "charset-convert: converting <stdin>\n" + skipped, 0},
           {{"--verbose", "-", "-"},
            "41",
            "charset-convert: converting <stdin>\ncharset-convert: converting <stdin>\n",
            0},
       }) {
    // The row's arguments must come after these. A row that gives -t again relies on the later
    // value winning, and the expected note quotes UTF-16LE//TRANSLIT, not the plain name set here.
    std::vector<std::string> args = {"-f", "UTF-8", "-t", "UTF-16LE"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(testing::PrintToString(args));
    const ProgramRun run = RunCli(args, "", Hex(c.input));
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
  }
}

// Adds nothing to CliTest; the separate name gives its test a suite of its own while keeping the
// fixture.
class CliOutputSpellings : public CliTest {};

TEST_F(CliOutputSpellings, WriteTheNamedFile) {
  // A path turns into a string by itself as a list element, but joining it to "-o" or "--output="
  // needs .string().
  for (const std::vector<std::string>& spelling :
       std::vector<std::vector<std::string>>{{"-o", Scratch("out")},
                                             {"-o" + Scratch("out").string()},
                                             {"--output=" + Scratch("out").string()},
                                             {"--output", Scratch("out")},
                                             {"--out", Scratch("out")}}) {
    SCOPED_TRACE(testing::PrintToString(spelling));
    // Clears the file left by the previous spelling, which would otherwise let a spelling that
    // writes nothing pass. In the first round there is nothing to remove, and that is not an
    // error.
    std::filesystem::remove(Scratch("out"));
    std::vector<std::string> args = {"-f", "UTF-8", "-t", "UTF-16BE"};
    args.insert(args.end(), spelling.begin(), spelling.end());
    const ProgramRun run = RunCli(args, "", Hex("41"));
    EXPECT_EQ(run.status, 0) << run.err;
    // With a named file, nothing may reach standard output as well.
    EXPECT_EQ(run.out, Bytes());
    EXPECT_EQ(ReadFileBytes(Scratch("out")), Hex("0041"));
  }
  // "-" is standard output.
  const ProgramRun run = RunCli({"-f", "UTF-8", "-t", "UTF-16BE", "-o", "-"}, "", Hex("41"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, Hex("0041"));
  // The one entry is left from the last round of the loop, so "-" made no file of that name.
  EXPECT_EQ(ScratchListing(), std::vector<std::string>{"out"});
}

TEST(CliUsage, VersionHelpAndUsage) {
  const std::string version = std::string("charset-convert ") + kCliVersion + "\n";
  // --vers is the shortest form that works for --version, since --ver would also fit --verbose.
  for (const char* spelling : {"-V", "--version", "--vers"}) {
    const ProgramRun run = RunCli({spelling});
    EXPECT_EQ(run.status, 0) << spelling;
    EXPECT_EQ(std::string(run.out.begin(), run.out.end()), version) << spelling;
  }
  // Serves as the reference for the other spellings, which must match it byte for byte.
  const ProgramRun help = RunCli({"--help"});
  for (const char* spelling : {"-h", "-?", "--he"}) {
    const ProgramRun run = RunCli({spelling});
    EXPECT_EQ(run.status, 0) << spelling;
    EXPECT_EQ(run.out, help.out) << spelling;
  }
  const ProgramRun usage = RunCli({"--usage"});
  EXPECT_EQ(usage.status, 0);
  const std::string text(usage.out.begin(), usage.out.end());
  EXPECT_TRUE(text.starts_with("usage: charset-convert -f FROM -t TO")) << text;
  // The help has to open with the complete --usage text, so a change to one must be made in the
  // other.
  EXPECT_TRUE(std::string(help.out.begin(), help.out.end()).starts_with(text));
}

TEST(CliUsage, ErrorsSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    // A fragment that may stand anywhere in standard error, which lets a row quote just the part
    // that matters to it.
    std::string says;
  };
  // One row checks this full list of names; the other unknown-charset rows stop at the option's
  // name.
  const std::string charsets = "the charsets are UTF-8, UTF-16, UTF-16BE and UTF-16LE";
  // In -cx the c is accepted and only the x is reported, as '-x'. --p fits both --plugins and
  // --progress, so it is ambiguous, while --=x has an empty name and counts as unknown instead of
  // as a prefix of everything. An empty folder name is refused whether it comes after = or as an
  // argument of its own.
  for (const Case& c : std::vector<Case>{
           {{}, "both -f FROM and -t TO are needed"},
           {{"-f", "UTF-8"}, "both -f FROM and -t TO are needed"},
           {{"-f", "latin1", "-t", "UTF-8"}, "unknown charset 'latin1' for -f: " + charsets},
           {{"--from-code=UTF-8", "--to-code="}, "unknown charset '' for --to-code"},
           {{"-f", "UTF-8", "-t", "UTF-16", "--buffer-size", "0"}, "--buffer-size needs"},
           {{"-f", "UTF-8", "-t", "UTF-16", "--buffer-size", "12x"}, "not '12x'"},
           {{"-f", "UTF-8", "-t", "UTF-16", "--buffer-size", "-3"}, "not '-3'"},
           {{"-f", "UTF-8", "-t", "UTF-16", "-o"}, "option -o needs a value"},
           {{"-f", "UTF-8", "-t", "UTF-16", "--bogus"}, "unknown option '--bogus'"},
           {{"-f", "UTF-8", "-t", "UTF-16", "-x"}, "unknown option '-x'"},
           {{"-f", "UTF-8", "-t", "UTF-16", "-cx"}, "unknown option '-x'"},
           {{"-f", "UTF-8", "-t", "UTF-16", "--plugins="}, "option --plugins needs a folder"},
           {{"-f", "UTF-8", "-t", "UTF-16", "--plugins", ""}, "option --plugins needs a folder"},
           {{"-f", "UTF-8", "-t", "UTF-16", "--output="}, "option --output needs a file name"},
           {{"-f", "UTF-8", "-t", "UTF-16", "--invalid=ignore"},
            "--invalid takes stop, skip or replace, not 'ignore'"},
           {{"-f", "UTF-8", "-t", "UTF-16", "--invalid"}, "option --invalid needs a value"},
           {{"-f", "UTF-8", "-t", "UTF-16", "--bom=drop"}, "--bom takes keep or strip, not 'drop'"},
           {{"-f", "UTF-8", "-t", "UTF-16", "--progress=yes"}, "option --progress takes no value"},
           {{"-f", "UTF-8", "-t", "UTF-16", "--p"}, "option '--p' is ambiguous"},
           {{"-f", "UTF-8", "-t", "UTF-16", "--=x"}, "unknown option '--=x'"},
           {{"-f", "UTF-8//FOO", "-t", "UTF-16"},
            "unknown suffix '//FOO' in 'UTF-8//FOO' for -f: iconv's //IGNORE and //TRANSLIT"},
           {{"-f", "UTF-8", "-t", "//IGNORE"}, "unknown charset '//IGNORE' for -t"},
           {{"-f", "UTF-8", "-t", "latin1//IGNORE"}, "unknown charset 'latin1//IGNORE' for -t"},
       }) {
    const ProgramRun run = RunCli(c.args);
    // Every row expects the same status, the one the help text lists for usage errors.
    EXPECT_EQ(run.status, 2) << testing::PrintToString(c.args);
    EXPECT_TRUE(run.err.starts_with("charset-convert: ")) << run.err;
    EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
    EXPECT_TRUE(Contains(run.err, "usage: charset-convert")) << run.err;
    // Messages belong on standard error alone, so whatever reads the converted output never
    // receives them as data.
    EXPECT_EQ(run.out, Bytes());
  }
}

TEST(CliUsage, HelpTellsOptionsAndExitStatuses) {
  const ProgramRun run = RunCli({"--help"});
  EXPECT_EQ(run.status, 0);
  const std::string help(run.out.begin(), run.out.end());
  // The parts match character for character, including the two spaces after each status number, so
  // a new column layout in the help means changing them here.
  for (const char* part : {"--buffer-size N", "--plugins DIR", "-o, --output", "-l, --list",
                           "--from-code", "--to-code", "--invalid=ACTION", "--bom=keep|strip",
                           "--progress", "-V, --version", "Exit status", "1  ill-formed",
                           "2  usage", "3  a plug-in", "4  an input", "5  the output"}) {
    EXPECT_TRUE(Contains(help, part)) << part;
  }
}

// The manual page documents every option that --help lists.
TEST(CliUsage, ManualPageHasEveryOption) {
  Bytes page = ReadFileBytes(kCliManualPage);
  std::string text(page.begin(), page.end());
  // Manual page source writes a dash as \-, so the backslashes go before options are looked up.
  // The search resumes at the same index because the dash has moved there: \-\-from becomes
  // -\-from and then --from. Each round removes one character, so the loop ends.
  for (size_t at = text.find("\\-"); at != std::string::npos; at = text.find("\\-", at)) {
    text.erase(at, 1);
  }
  const ProgramRun help = RunCli({"--help"});
  const std::string helpText(help.out.begin(), help.out.end());
  // Counts occurrences, so an option the help mentions twice counts twice.
  size_t options = 0;
  // An option is taken to start at a dash with a space before it. The index stays on that space,
  // and ++at moves past it to look for the next one.
  for (size_t at = 0; (at = helpText.find(" -", at)) != std::string::npos; ++at) {
    size_t end = at + 1;
    // The name ends at the first other character: " -o, --output" yields -o and then --output, and
    // " --invalid=ACTION" yields --invalid. The cast is needed because isalnum is undefined for
    // negative char values.
    while (end < helpText.size() && (std::isalnum(static_cast<unsigned char>(helpText[end])) != 0 ||
                                     helpText[end] == '-' || helpText[end] == '?')) {
      ++end;
    }
    const std::string option = helpText.substr(at + 1, end - at - 1);
    // A dash standing alone is not an option name.
    if (option.size() < 2) continue;
    ++options;
    EXPECT_TRUE(Contains(text, option)) << option;
  }
  // Without a minimum, a help layout in which the scan finds nothing would pass with no option
  // checked.
  EXPECT_GT(options, 20u);
}

TEST(CliUsage, ListNamesThePluginOfEachCharset) {
  const ProgramRun run = RunCli({"-l"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string list(run.out.begin(), run.out.end());
  // The paths are compared as text, so . and .. parts are folded away first.
  const std::filesystem::path dir = std::filesystem::path(PELKAM_PLUGIN_DIR).lexically_normal();
  EXPECT_TRUE(Contains(list, "UTF-8 ")) << list;
  for (const char* file : {"charset_utf_16.so", "charset_utf_16be.so", "charset_utf_16le.so"}) {
    EXPECT_TRUE(Contains(list, (dir / file).string())) << list;
  }
  // A listed charset whose plug-in file was not found would show up through this mark.
  EXPECT_FALSE(Contains(list, "(missing)")) << list;
}

// Like CliOutputSpellings, this only gives its test a suite name of its own on top of CliTest.
class CliInstalledLayout : public CliTest {};

// Installed, the program finds its plug-ins in the library folder beside
// its own, without --plugins.
TEST_F(CliInstalledLayout, FindsPluginsBesideTheProgram) {
  const std::filesystem::path prefix = Scratch("prefix");
  const std::filesystem::path bin = prefix / "bin";
  // The plug-in folder is given relative to the program's folder. It is normalised because the
  // same text is searched for in the output of -l and in the error below.
  const std::filesystem::path plugins = (bin / kCliPluginRelativeDir).lexically_normal();
  // copy_file does not create folders, so both must exist before the copies.
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(plugins);
  std::filesystem::copy_file(Program(), bin / "charset-convert");
  for (const char* file : {"charset_utf_16.so", "charset_utf_16be.so", "charset_utf_16le.so"}) {
    std::filesystem::copy_file(std::filesystem::path(PELKAM_PLUGIN_DIR) / file, plugins / file);
  }

  // Starts the copy itself, so a search that begins at the program's own location begins in the
  // scratch prefix. FEFF only tells the byte order, which leaves 41 as the output.
  ProgramRun run =
      RunProgram(bin / "charset-convert", {"-f", "UTF-16", "-t", "UTF-8"}, Hex("FEFF 0041"));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, Hex("41"));
  run = RunProgram(bin / "charset-convert", {"-l"});
  const std::string list(run.out.begin(), run.out.end());
  // The conversion alone would also succeed with plug-ins from the build folder; the listed path
  // shows that the copied ones were found.
  EXPECT_TRUE(Contains(list, (plugins / "charset_utf_16be.so").string())) << list;

  // Without them there, the error names where they belong.
  std::filesystem::remove_all(prefix / "lib");
  // This has to come last, since the layout is now gone. The same file was listed a moment ago, so
  // its absence is the only thing that changed.
  run = RunProgram(bin / "charset-convert", {"-f", "UTF-8", "-t", "UTF-16BE"}, Hex("41"));
  EXPECT_EQ(run.status, 3);
  EXPECT_TRUE(Contains(run.err, (plugins / "charset_utf_16be.so").string())) << run.err;
}

}  // namespace
}  // namespace pelkam::test
