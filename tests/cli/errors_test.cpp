// SPDX-License-Identifier: MIT
// Ill-formed and cut-short input, and failures of plug-ins, inputs and
// outputs: the message, the exit status, and what was written.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bytes.h"
#include "cli_fixture.h"
#include "cli_paths.h"

namespace pelkam::test {
namespace {

// Runs the command-line program on input, plug-ins and outputs that must fail, and compares its
// standard error, its exit status and usually what it had written by then. Ill-formed text comes
// from tables of cases, each fed through standard input once per buffer size; failures that need
// files are built in the scratch folder. The statuses keep the causes apart: 1 for bad text, 3 for
// plug-ins, 4 for inputs, 5 for outputs, 6 for memory. Changing a message or a status in the
// program therefore means changing it here too.
struct BadCase {
  const char* from;
  const char* input;
  const char* convertedBefore;  // the output of what comes before the bad character
  const char* message;          // after "charset-convert: <stdin>: "
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadCase; otherwise a failing case is shown as raw bytes.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.from << " [" << c.input << "]"; }

// UTF-8 cases are written as big-endian UTF-16, which puts no mark in front, so 41 is expected as
// 0041; the other sources are written as UTF-8.
const char* TargetOf(const std::string& from) { return from == "UTF-8" ? "UTF-16BE" : "UTF-8"; }

class CliBadInput : public ::testing::TestWithParam<BadCase> {};

// Offsets and bytes do not depend on where the buffers happen to end.
TEST_P(CliBadInput, StopsWithOffsetAndBytes) {
  const BadCase& c = GetParam();
  for (const std::string& size : BufferSizes()) {
    SCOPED_TRACE("--buffer-size " + (size.empty() ? "default" : size));
    const ProgramRun run = RunCli({"-f", c.from, "-t", TargetOf(c.from)}, size, Hex(c.input));
    EXPECT_EQ(run.err, std::string("charset-convert: <stdin>: ") + c.message + "\n");
    EXPECT_EQ(run.status, 1);
    // The good text before the error must be written out at each size, even when it shares a
    // buffer with the bad bytes.
    EXPECT_EQ(run.out, Hex(c.convertedBefore));
  }
}

// Offsets count bytes, not characters: in C3 A9 C0 80 the first character takes two bytes, so the
// error is at byte 2. ED A0 80 would be the surrogate D800 and F4 90 80 80 would lie above 10FFFF,
// so both are ill-formed although their bit patterns are complete. 41 E2 82 could still have
// become a character, so it is reported as incomplete, without listing its bytes.
INSTANTIATE_TEST_SUITE_P(
    Utf8, CliBadInput,
    ::testing::Values(
        BadCase{"UTF-8", "41 42 ED A0 80 43", "0041 0042", "ill-formed UTF-8 at byte 2: ED A0 80"},
        BadCase{"UTF-8", "41 80 42", "0041", "ill-formed UTF-8 at byte 1: 80"},
        BadCase{"UTF-8", "41 FF", "0041", "ill-formed UTF-8 at byte 1: FF"},
        BadCase{"UTF-8", "E2 41 42", "", "ill-formed UTF-8 at byte 0: E2 41 42"},
        BadCase{"UTF-8", "41 F4 90 80 80", "0041", "ill-formed UTF-8 at byte 1: F4 90 80 80"},
        BadCase{"UTF-8", "C3 A9 C0 80", "00E9", "ill-formed UTF-8 at byte 2: C0 80"},
        BadCase{"UTF-8", "41 E2 82", "0041", "incomplete character at end of input at byte 1"},
        BadCase{"UTF-8", "41 F0", "0041", "incomplete character at end of input at byte 1"}));

// A high surrogate without its partner is reported together with the unit behind it, hence four
// bytes for D83D 0042. The mark counts towards the offset but gives no output: FEFF DC00 fails at
// byte 2 with nothing written. An incomplete character is placed at its first byte, so FEFF D83D
// DE says byte 2 although the input has five bytes.
INSTANTIATE_TEST_SUITE_P(
    Utf16, CliBadInput,
    ::testing::Values(
        BadCase{"UTF-16BE", "0041 DC00", "41", "ill-formed UTF-16BE at byte 2: DC 00"},
        BadCase{"UTF-16BE", "0041 D83D 0042", "41", "ill-formed UTF-16BE at byte 2: D8 3D 00 42"},
        BadCase{"UTF-16BE", "0041 D83D", "41", "incomplete character at end of input at byte 2"},
        BadCase{"UTF-16BE", "0041 00", "41", "incomplete character at end of input at byte 2"},
        BadCase{"UTF-16LE", "4100 00DC", "41", "ill-formed UTF-16LE at byte 2: 00 DC"},
        BadCase{"UTF-16LE", "3DD8 4100", "", "ill-formed UTF-16LE at byte 0: 3D D8 41 00"},
        // Behind a mark, in the order it chose.
        BadCase{"UTF-16", "FEFF DC00", "", "ill-formed UTF-16 at byte 2: DC 00"},
        BadCase{"UTF-16", "FEFF 0041 D800 0042", "41", "ill-formed UTF-16 at byte 4: D8 00 00 42"},
        BadCase{"UTF-16", "00DC", "", "ill-formed UTF-16 at byte 0: 00 DC"},
        BadCase{"UTF-16", "FEFF 00", "", "incomplete character at end of input at byte 2"},
        BadCase{"UTF-16", "FEFF D83D DE", "", "incomplete character at end of input at byte 2"},
        BadCase{"UTF-16", "FFFE 4100 3DD8", "41",
                "incomplete character at end of input at byte 4"}));

class CliFailures : public CliTest {};

Bytes Repeated(const std::string& unitHex, size_t times) {
  const Bytes unit = Hex(unitHex);
  Bytes bytes;
  for (size_t i = 0; i < times; ++i) bytes.insert(bytes.end(), unit.begin(), unit.end());
  return bytes;
}

// The first argument is taken by value, so appending to it leaves the caller's bytes as they were.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Offsets count from the start of the file, not of the buffer.
TEST_F(CliFailures, OffsetsBeyondTheFirstBuffer) {
  // 4093 is odd, so the first buffer ends in the middle of a two-byte UTF-16 unit.
  for (const std::string& size : {std::string(""), std::string("4093")}) {
    SCOPED_TRACE("--buffer-size " + (size.empty() ? "default" : size));
    ProgramRun run = RunCli({"-f", "UTF-8", "-t", "UTF-16LE"}, size,
                            Concat(Repeated("41", 100000), Hex("ED A0 80")));
    EXPECT_EQ(run.err, "charset-convert: <stdin>: ill-formed UTF-8 at byte 100000: ED A0 80\n");
    EXPECT_EQ(run.status, 1);
    // A plain truth check, so a mismatch does not print from two values of 200000 bytes.
    EXPECT_TRUE(run.out == Repeated("4100", 100000));

    // 2 bytes of mark and 70000 units of 2 bytes put DC00 at byte 140002.
    run = RunCli({"-f", "UTF-16", "-t", "UTF-8"}, size,
                 Concat(Hex("FEFF"), Concat(Repeated("0041", 70000), Hex("DC00"))));
    EXPECT_EQ(run.err, "charset-convert: <stdin>: ill-formed UTF-16 at byte 140002: DC 00\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out == Repeated("41", 70000));

    run =
        RunCli({"-f", "UTF-16LE", "-t", "UTF-8"}, size, Concat(Repeated("4100", 70000), Hex("41")));
    EXPECT_EQ(run.err,
              "charset-convert: <stdin>: incomplete character at end of input at byte 140000\n");
    EXPECT_EQ(run.status, 1);
  }
}

// The message names the file it is in and the offset in that file;
// everything before it, in that file and the earlier ones, was written.
TEST_F(CliFailures, BadInputInALaterFile) {
  WriteFileBytes(Scratch("good.txt"), Hex("41 42"));
  // With two-byte buffers C3 ends one read and 28 begins the next. The offset is 3, counted in
  // this file alone, not 5 over both.
  WriteFileBytes(Scratch("bad.txt"), Hex("78 79 7A C3 28"));
  const ProgramRun run =
      RunCli({"-f", "UTF-8", "-t", "UTF-16BE", Scratch("good.txt"), Scratch("bad.txt")}, "2");
  EXPECT_EQ(run.err, "charset-convert: " + Scratch("bad.txt").string() +
                         ": ill-formed UTF-8 at byte 3: C3 28\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, Hex("0041 0042 0078 0079 007A"));
}

TEST_F(CliFailures, MissingPlugin) {
  std::filesystem::create_directory(Scratch("plugins"));
  ProgramRun run =
      RunCli({"--plugins", Scratch("plugins"), "-f", "UTF-8", "-t", "UTF-16LE"}, "", Hex("41"));
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "charset-convert: " + (Scratch("plugins") / "charset_utf_16le.so").string() +
                         ": cannot load plug-in: No such file or directory\n");
  EXPECT_EQ(run.out, Bytes());

  // Reading UTF-16 needs all three; a missing one stops the run before any output.
  for (const char* name : {"charset_utf_16.so", "charset_utf_16le.so"}) {
    // Input 4100 has no mark and would be read as little-endian, yet the missing big-endian
    // plug-in must still stop the run: all three are required whatever the text holds.
    std::filesystem::copy_file(std::filesystem::path(PELKAM_PLUGIN_DIR) / name,
                               Scratch("plugins") / name);
  }
  run = RunCli({"--plugins", Scratch("plugins"), "-f", "UTF-16", "-t", "UTF-8"}, "", Hex("4100"));
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.err.find("charset_utf_16be.so: cannot load plug-in"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, Bytes());

  // The file now exists but ends right after the start of an ELF header, which must give a
  // different message from a missing file.
  WriteFileBytes(Scratch("plugins") / "charset_utf_16be.so", Hex("7F 45 4C 46 00"));
  run = RunCli({"--plugins", Scratch("plugins"), "-f", "UTF-8", "-t", "UTF-16BE"}, "", Hex("41"));
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.err.find("charset_utf_16be.so: not a loadable plug-in"), std::string::npos)
      << run.err;
}

TEST_F(CliFailures, UnreadableInput) {
  ProgramRun run = RunCli({"-f", "UTF-8", "-t", "UTF-16", Scratch("absent.txt")});
  EXPECT_EQ(run.err, "charset-convert: " + Scratch("absent.txt").string() +
                         ": cannot open: No such file or directory\n");
  EXPECT_EQ(run.status, 4);

  // What converted before a later input fails stays written.
  WriteFileBytes(Scratch("good.txt"), Hex("41"));
  // Scratch("") is the folder itself. Linux lets a directory be opened for reading and fails only
  // the read, hence "cannot read" and not "cannot open".
  run = RunCli({"-f", "UTF-8", "-t", "UTF-16BE", Scratch("good.txt"), Scratch("")});
  EXPECT_EQ(run.err,
            "charset-convert: " + Scratch("").string() + ": cannot read: Is a directory\n");
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.out, Hex("0041"));
}

TEST_F(CliFailures, UnwritableOutput) {
  ProgramRun run = RunCli({"-f", "UTF-8", "-t", "UTF-16"}, "", Hex("41"), StdoutTo::kDevFull);
  EXPECT_EQ(run.err, "charset-convert: <stdout>: cannot write: No space left on device\n");
  EXPECT_EQ(run.status, 5);

  // By default SIGPIPE would kill the program at this write; the message and status 5 need the
  // write to return an error instead.
  run = RunCli({"-f", "UTF-8", "-t", "UTF-16"}, "", Hex("41"), StdoutTo::kClosedPipe);
  EXPECT_EQ(run.err, "charset-convert: <stdout>: cannot write: Broken pipe\n");
  EXPECT_EQ(run.status, 5);

  run = RunCli({"-f", "UTF-8", "-t", "UTF-16", "-o", Scratch("no-such-folder/out")}, "", Hex("41"));
  // rfind with position 0 tests for a prefix, leaving the reason after "cannot create" open.
  EXPECT_EQ(
      run.err.rfind(
          "charset-convert: " + Scratch("no-such-folder/out").string() + ": cannot create", 0),
      0)
      << run.err;
  EXPECT_EQ(run.status, 5);
}

// -o replaces OUTPUT only when every input converted, and leaves no
// temporary file behind either way.
TEST_F(CliFailures, OutputFileIsReplacedWholeOrNotAtAll) {
  const std::filesystem::path output = Scratch("out.utf16");
  WriteFileBytes(output, Hex("6F 6C 64"));
  ::chmod(output.c_str(), 0640);
  // 5000 characters at a buffer size of 7 mean much is already converted when the second input
  // fails, so writing straight into the output would show.
  WriteFileBytes(Scratch("good.txt"), Repeated("41", 5000));
  WriteFileBytes(Scratch("bad.txt"), Hex("41 FF"));

  struct Attempt {
    std::vector<std::string> inputs;
    int status;
  };
  // One attempt fails on ill-formed text, the other on a file that cannot be opened; both must
  // leave the old bytes in place.
  for (const Attempt& attempt : {Attempt{{Scratch("good.txt"), Scratch("bad.txt")}, 1},
                                 Attempt{{Scratch("good.txt"), Scratch("absent.txt")}, 4}}) {
    std::vector<std::string> args = {"-f", "UTF-8", "-t", "UTF-16", "-o", output};
    args.insert(args.end(), attempt.inputs.begin(), attempt.inputs.end());
    const ProgramRun run = RunCli(args, "7");
    EXPECT_EQ(run.status, attempt.status) << run.err;
    EXPECT_EQ(ReadFileBytes(output), Hex("6F 6C 64"));
    EXPECT_EQ(ScratchListing(), (std::vector<std::string>{"bad.txt", "good.txt", "out.utf16"}));
  }

  const ProgramRun run =
      RunCli({"-f", "UTF-8", "-t", "UTF-16", "-o", output, Scratch("good.txt")}, "7");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(ReadFileBytes(output) == Concat(Hex("FFFE"), Repeated("4100", 5000)));
  EXPECT_EQ(run.out, Bytes());
  EXPECT_EQ(ScratchListing(), (std::vector<std::string>{"bad.txt", "good.txt", "out.utf16"}));
  struct stat status {};
  // The old file's 0640 must survive the replacement; a newly created file would get 0644 under
  // the common umask 022.
  ASSERT_EQ(::stat(output.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
}

// Memory running out says so, not what the library calls it.
TEST_F(CliFailures, OutOfMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer ends the program itself when an allocation fails";
#endif
  // Far less than the two buffers of 256 MiB, enough for the program (and
  // an emulator) to start.
  const ProgramRun run = RunProgram(
      Program(), {"-f", "UTF-8", "-t", "UTF-16LE", "--buffer-size", "268435456"}, Hex("41"),
      StdoutTo::kCapture, {}, {"sh", "-c", "ulimit -v 400000 && exec \"$@\"", "sh"});
  // The limit is in KiB: two buffers need 524288, above the 400000 allowed. The last "sh" in the
  // wrapper becomes $0, so "$@" holds the whole program command.
  EXPECT_EQ(run.err, "charset-convert: out of memory\n");
  EXPECT_EQ(run.status, 6);
  EXPECT_EQ(run.out, Bytes());
}

}  // namespace
}  // namespace pelkam::test
