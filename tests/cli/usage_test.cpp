// The command line: charset names, usage errors, --help, -l, and finding
// the plug-ins beside the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bytes.h"
#include "cli_fixture.h"
#include "cli_paths.h"

namespace pelkam::test {
namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(CliUsage, CharsetNamesIgnoreCaseDashAndUnderscore) {
  for (const char* name : {"UTF-16LE", "utf16le", "UTF_16LE", "Utf-16_le"}) {
    SCOPED_TRACE(name);
    const ProgramRun run = RunCli({"-f", "utf8", "-t", name}, "", Hex("41"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, Hex("41 00"));
  }
  // --name=value and -xvalue spellings of the options.
  const ProgramRun run = RunCli({"--from=utf-16be", "-tUTF-8", "--buffer-size=1"}, "", Hex("0041"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, Hex("41"));
}

TEST(CliUsage, ErrorsSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const std::string charsets = "the charsets are UTF-8, UTF-16, UTF-16BE and UTF-16LE";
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
       }) {
    const ProgramRun run = RunCli(c.args);
    EXPECT_EQ(run.status, 2) << testing::PrintToString(c.args);
    EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
    EXPECT_TRUE(Contains(run.err, "usage: charset-convert")) << run.err;
    EXPECT_EQ(run.out, Bytes());
  }
}

TEST(CliUsage, HelpTellsOptionsAndExitStatuses) {
  const ProgramRun run = RunCli({"--help"});
  EXPECT_EQ(run.status, 0);
  const std::string help(run.out.begin(), run.out.end());
  for (const char* part :
       {"--buffer-size N", "--plugins DIR", "-o, --output", "-l, --list", "Exit status",
        "1  ill-formed", "2  usage", "3  a plug-in", "4  an input", "5  the output"}) {
    EXPECT_TRUE(Contains(help, part)) << part;
  }
}

TEST(CliUsage, ListNamesThePluginOfEachCharset) {
  const ProgramRun run = RunCli({"-l"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string list(run.out.begin(), run.out.end());
  const std::filesystem::path dir = std::filesystem::path(PELKAM_PLUGIN_DIR).lexically_normal();
  EXPECT_TRUE(Contains(list, "UTF-8 ")) << list;
  for (const char* file : {"charset_utf_16.so", "charset_utf_16be.so", "charset_utf_16le.so"}) {
    EXPECT_TRUE(Contains(list, (dir / file).string())) << list;
  }
  EXPECT_FALSE(Contains(list, "(missing)")) << list;
}

class CliInstalledLayout : public CliTest {};

// Installed, the program finds its plug-ins in the library folder beside
// its own, without --plugins.
TEST_F(CliInstalledLayout, FindsPluginsBesideTheProgram) {
  const std::filesystem::path prefix = Scratch("prefix");
  const std::filesystem::path bin = prefix / "bin";
  const std::filesystem::path plugins = (bin / kCliPluginRelativeDir).lexically_normal();
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(plugins);
  std::filesystem::copy_file(Program(), bin / "charset-convert");
  for (const char* file : {"charset_utf_16.so", "charset_utf_16be.so", "charset_utf_16le.so"}) {
    std::filesystem::copy_file(std::filesystem::path(PELKAM_PLUGIN_DIR) / file, plugins / file);
  }

  ProgramRun run =
      RunProgram(bin / "charset-convert", {"-f", "UTF-16", "-t", "UTF-8"}, Hex("FEFF 0041"));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, Hex("41"));
  run = RunProgram(bin / "charset-convert", {"-l"});
  const std::string list(run.out.begin(), run.out.end());
  EXPECT_TRUE(Contains(list, (plugins / "charset_utf_16be.so").string())) << list;

  // Without them there, the error names where they belong.
  std::filesystem::remove_all(prefix / "lib");
  run = RunProgram(bin / "charset-convert", {"-f", "UTF-8", "-t", "UTF-16BE"}, Hex("41"));
  EXPECT_EQ(run.status, 3);
  EXPECT_TRUE(Contains(run.err, (plugins / "charset_utf_16be.so").string())) << run.err;
}

}  // namespace
}  // namespace pelkam::test
