// SPDX-License-Identifier: MIT
// What a hostile or careless user can aim the program at beyond the kinds
// of OUTPUT: links planted in shared folders, files with access control
// lists and extended attributes, an output that is also an input, closed
// standard descriptors. Every file is made in the test's own folder; the
// kernel setting is replaced only inside a private mount namespace.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bytes.h"
#include "cli_fixture.h"
#include "cli_paths.h"
#include "replacing_output.h"

namespace pelkam::test {
namespace {

constexpr uid_t kDaemon = 1;  // a third user, neither the caller nor the folder's owner

std::vector<std::string> ToUtf16BE(const std::filesystem::path& output) {
  return {"-f", "UTF-8", "-t", "UTF-16BE", "-o", output};
}

std::vector<std::string> AsNobody() {
  return {"setpriv", "--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNogroup),
          "--clear-groups", "--"};
}

// A shell around the run, for redirections the test harness does not make:
// `script` ends with "exec \"$@\"" and may use $0, which is `arg`.
std::vector<std::string> InShell(const std::string& script, const std::string& arg = "sh") {
  return {"sh", "-c", script, arg};
}

// ---- Links in sticky folders that everyone may write

// The kernel's fs.protected_symlinks, set for the run alone: a file with
// the value is mounted over the setting in a private mount namespace.
std::vector<std::string> WithProtectedSymlinks(const std::filesystem::path& value) {
  return {"unshare",
          "--mount",
          "--propagation",
          "private",
          "sh",
          "-c",
          "mount --bind \"$0\" /proc/sys/fs/protected_symlinks && exec \"$@\"",
          value};
}

struct LinkCase {
  const char* name;
  bool protectedLinks;
  uid_t linkOwner;  // 0 is the caller (root), kNobody the folder's owner
  bool followed;
};

class CliLinkInSharedFolder : public CliTest, public ::testing::WithParamInterface<LinkCase> {};

// As root, "-o report.txt" where report.txt is a link that someone else
// left in /tmp: followed as the kernel would follow it for root's "echo >".
TEST_P(CliLinkInSharedFolder, FollowedAsTheKernelWould) {
  const LinkCase& c = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give links to other users";
  // "true" ignores the program and its arguments behind it.
  const ProgramRun probe =
      RunProgram(Program(), {}, {}, StdoutTo::kCapture, {}, {"unshare", "--mount", "true"});
  if (probe.status != 0) GTEST_SKIP() << "no private mount namespace here: " << probe.err;

  ::chmod(Scratch("").c_str(), 0755);
  const std::filesystem::path shared = Scratch("shared");
  std::filesystem::create_directory(shared);
  ASSERT_EQ(::chown(shared.c_str(), kNobody, kNogroup), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::filesystem::path secret = Scratch("secret");
  WriteFileBytes(secret, Old());
  ::chmod(secret.c_str(), 0600);
  const std::filesystem::path link = shared / "report.txt";
  std::filesystem::create_symlink(secret, link);
  ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner == 0 ? 0 : kNogroup), 0);
  const std::filesystem::path setting = Scratch("protected_symlinks");
  WriteFileBytes(setting, Bytes{static_cast<uint8_t>(c.protectedLinks ? '1' : '0'), '\n'});

  const ProgramRun run = RunProgram(Program(), ToUtf16BE(link), Input(), StdoutTo::kCapture, {},
                                    WithProtectedSymlinks(setting));
  if (c.followed) {
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFileBytes(secret), Converted());
  } else {
    EXPECT_EQ(run.err, "charset-convert: " + link.string() + ": cannot write: Permission denied\n");
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(ReadFileBytes(secret), Old());
  }
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared),
                          std::filesystem::directory_iterator()),
            1);
}

INSTANTIATE_TEST_SUITE_P(ProtectedSymlinks, CliLinkInSharedFolder,
                         ::testing::Values(LinkCase{"OffSomeoneElses", false, kDaemon, true},
                                           LinkCase{"OnSomeoneElses", true, kDaemon, false},
                                           LinkCase{"OnTheCallers", true, 0, true},
                                           LinkCase{"OnTheFolderOwners", true, kNobody, true}),
                         [](const ::testing::TestParamInfo<LinkCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- Access control lists and extended attributes

// A POSIX access control list as the kernel stores it in
// system.posix_acl_access and system.posix_acl_default.
struct AclEntry {
  uint16_t tag;
  uint16_t permissions;
  uint32_t id;
};
constexpr uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20;
constexpr uint32_t kNoId = 0xFFFFFFFF;

std::string AclValue(const std::vector<AclEntry>& entries) {
  std::string value(4 + 8 * entries.size(), '\0');
  const uint32_t version = 2;
  std::memcpy(value.data(), &version, 4);
  for (size_t i = 0; i < entries.size(); ++i) {
    std::memcpy(value.data() + 4 + 8 * i, &entries[i].tag, 2);
    std::memcpy(value.data() + 6 + 8 * i, &entries[i].permissions, 2);
    std::memcpy(value.data() + 8 + 8 * i, &entries[i].id, 4);
  }
  return value;
}

// The owner reads and writes, nobody too; the owning group only reads,
// though the mask (the mode's group bits) lets named entries write.
const std::string& GrantingNobody() {
  static const std::string acl = AclValue({{kUserObj, 6, kNoId},
                                           {kUser, 6, kNobody},
                                           {kGroupObj, 4, kNoId},
                                           {kMask, 6, kNoId},
                                           {kOther, 0, kNoId}});
  return acl;
}

std::optional<std::string> Attribute(const std::filesystem::path& path, const char* name) {
  std::string value(4096, '\0');
  const ssize_t size = ::lgetxattr(path.c_str(), name, value.data(), value.size());
  if (size < 0) return std::nullopt;
  value.resize(static_cast<size_t>(size));
  return value;
}

// Sets it, or says why the file system will not (to skip on).
std::string SetAttribute(const std::filesystem::path& path, const char* name,
                         const std::string& value) {
  if (::lsetxattr(path.c_str(), name, value.data(), value.size(), 0) == 0) return "";
  return std::string(name) + " on " + path.string() + ": " + std::strerror(errno);
}

mode_t ModeOf(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

class CliAttributes : public CliTest {};

// Replacing keeps the list (and so the owning group's read-only access,
// which the mode's group bits, the mask, would widen) and the user's own
// attributes; a file capability or a trusted attribute is not handed on.
TEST_F(CliAttributes, ReplacingKeepsTheAccessListAndUserAttributes) {
  const std::filesystem::path file = Scratch("listed.txt");
  WriteFileBytes(file, Old());
  ::chmod(file.c_str(), 0640);
  if (const std::string why = SetAttribute(file, "system.posix_acl_access", GrantingNobody());
      !why.empty()) {
    GTEST_SKIP() << why;
  }
  if (const std::string why = SetAttribute(file, "user.origin", "scanner 7"); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const bool trusted = ::geteuid() == 0 && SetAttribute(file, "trusted.note", "root's").empty();
  const std::optional<std::string> acl = Attribute(file, "system.posix_acl_access");
  ASSERT_TRUE(acl);
  ASSERT_EQ(ModeOf(file), 0660u);

  const ProgramRun run = RunCli(ToUtf16BE(file), "", Input());
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFileBytes(file), Converted());
  EXPECT_EQ(Attribute(file, "system.posix_acl_access"), acl);
  EXPECT_EQ(Attribute(file, "user.origin"), "scanner 7");
  EXPECT_EQ(ModeOf(file), 0660u);
  if (trusted) {
    EXPECT_EQ(Attribute(file, "trusted.note"), std::nullopt);
  }
  EXPECT_EQ(ScratchListing(), std::vector<std::string>{"listed.txt"});
}

// An attribute the caller cannot read (user.* needs read permission, and
// the file is write-only to its owner) cannot be carried over: the run
// says so and leaves the file as it was.
TEST_F(CliAttributes, AnAttributeThatCannotBeKeptLeavesTheFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can run the program as another user";
  ::chmod(Scratch("").c_str(), 0777);
  const std::filesystem::path file = Scratch("drop-box");
  WriteFileBytes(file, Old());
  if (const std::string why = SetAttribute(file, "user.origin", "scanner 7"); !why.empty()) {
    GTEST_SKIP() << why;
  }
  ASSERT_EQ(::chown(file.c_str(), kNobody, kNogroup), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0200), 0);

  const ProgramRun run =
      RunProgram(Program(), ToUtf16BE(file), Input(), StdoutTo::kCapture, {}, AsNobody());
  EXPECT_EQ(run.err, "charset-convert: " + file.string() +
                         ": cannot keep its extended attribute user.origin: Permission denied\n");
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(ReadFileBytes(file), Old());
  EXPECT_EQ(ModeOf(file), 0200u);
  EXPECT_EQ(ScratchListing(), std::vector<std::string>{"drop-box"});
}

// A new file gets what the shell's ">" would give it in the same folder:
// the folder's default list, or the umask.
class CliNewFiles : public CliTest {
 protected:
  // The mode and access list of a file that open(O_CREAT, 0666) makes, as
  // the shell's ">" does, under `mask`.
  static std::pair<mode_t, std::optional<std::string>> AsRedirected(
      const std::filesystem::path& path, mode_t mask) {
    const mode_t previous = ::umask(mask);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    ::umask(previous);
    EXPECT_GE(fd, 0) << path;
    ::close(fd);
    return {ModeOf(path), Attribute(path, "system.posix_acl_access")};
  }
};

TEST_F(CliNewFiles, AsTheShellMakesThem) {
  const std::filesystem::path listed = Scratch("listed");
  std::filesystem::create_directory(listed);
  const bool withDefaultList =
      SetAttribute(listed, "system.posix_acl_default", GrantingNobody()).empty();
  for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{0}}) {
    for (const bool inListedFolder : {false, true}) {
      if (inListedFolder && !withDefaultList) continue;
      char octal[8];
      std::snprintf(octal, sizeof octal, "%03o", static_cast<unsigned>(mask));
      SCOPED_TRACE(std::string("umask ") + octal + (inListedFolder ? ", default list" : ""));
      const std::filesystem::path dir = inListedFolder ? listed : Scratch("");
      const std::string suffix = std::to_string(mask);
      const auto expected = AsRedirected(dir / ("redirected" + suffix), mask);
      if (inListedFolder) {
        EXPECT_TRUE(expected.second);
      }

      const std::filesystem::path made = dir / ("made" + suffix);
      const ProgramRun run = RunProgram(Program(), ToUtf16BE(made), Input(), StdoutTo::kCapture, {},
                                        InShell(std::string("umask ") + octal + "; exec \"$@\""));
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(ReadFileBytes(made), Converted());
      EXPECT_EQ(ModeOf(made), expected.first);
      EXPECT_EQ(Attribute(made, "system.posix_acl_access"), expected.second);

      // The named temporary file, where unnamed ones cannot be made: the
      // owner's alone while written, then what the kernel gave it.
      const std::filesystem::path named = dir / ("named" + suffix);
      const mode_t previous = ::umask(mask);
      {
        convert::ReplacingOutputFile file(named, dir, named.filename(), std::nullopt,
                                          convert::TemporaryKind::kNamed);
        file.Write(Converted().data(), Converted().size());
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
          if (entry.path().filename().string().starts_with(".charset-convert-")) {
            EXPECT_EQ(ModeOf(entry.path()), 0600u);
            if (inListedFolder) {
              // The list's mask, which is what the named entries get, is empty.
              EXPECT_NE(Attribute(entry.path(), "system.posix_acl_access"), expected.second);
            }
          }
        }
        file.Finish();
      }
      ::umask(previous);
      EXPECT_EQ(ReadFileBytes(named), Converted());
      EXPECT_EQ(ModeOf(named), expected.first);
      EXPECT_EQ(Attribute(named, "system.posix_acl_access"), expected.second);
    }
  }
  if (!withDefaultList) GTEST_SKIP() << "no default access list here: only the umask was tried";
}

// ---- An output that is also an input

class CliInputIsOutput : public CliTest {};

// Written as it converts, the output would be read again (">>" never
// ends): refused before anything is written, as cat refuses it.
TEST_F(CliInputIsOutput, RefusedBeforeAnythingIsWritten) {
  const std::filesystem::path f = Scratch("f");
  const std::filesystem::path g = Scratch("g");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string script;
    std::string refused;  // the input named in the message
  };
  const std::vector<std::string> convert = {"-f", "UTF-8", "-t", "UTF-16BE"};
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = convert;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  for (const Case& c : std::vector<Case>{
           {"appended", with({f}), "exec \"$@\" >>\"$0\"", f.string()},
           {"read and written", with({f}), "exec \"$@\" 1<>\"$0\"", f.string()},
           {"a later input", with({g, f}), "exec \"$@\" >>\"$0\"", f.string()},
           {"standard input", with({}), "exec \"$@\" <\"$0\" >>\"$0\"", "<stdin>"},
           {"through /dev/stdout", with({"-o", "/dev/stdout", f}), "exec \"$@\" >>\"$0\"",
            f.string()},
           {"through /proc", with({"-o", "/proc/self/fd/7", f}), "exec \"$@\" 7>>\"$0\"",
            f.string()},
       }) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(f, Input());
    WriteFileBytes(g, Input());
    const ProgramRun run =
        RunProgram(Program(), c.args, {}, StdoutTo::kCapture, {}, InShell(c.script, f));
    EXPECT_EQ(run.err, "charset-convert: " + c.refused + ": input file is output file\n");
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(ReadFileBytes(f), Input());
  }
  // Replaced only at the end, f can be its own output; and appending to
  // another file is no conflict.
  WriteFileBytes(f, Input());
  ProgramRun run = RunCli(with({"-o", f, f}));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFileBytes(f), Converted());
  WriteFileBytes(f, Input());
  WriteFileBytes(g, Old());
  run = RunProgram(Program(), with({f}), {}, StdoutTo::kCapture, {},
                   InShell("exec \"$@\" >>\"$0\"", g));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  Bytes appended = Old();
  appended.insert(appended.end(), Converted().begin(), Converted().end());
  EXPECT_EQ(ReadFileBytes(g), appended);
}

// ---- Closed standard descriptors

class CliClosedDescriptors : public CliTest {};

// Started with 1 and 2 closed, the program's own messages (the report of
// what was replaced, the progress line) must not land in the file that -o
// opens; with 1 or 0 closed, using it fails as on a closed descriptor.
TEST_F(CliClosedDescriptors, NothingOfOursLandsInTheOutput) {
  const std::filesystem::path out = Scratch("out");
  ProgramRun run = RunProgram(
      Program(), {"-f", "UTF-8", "-t", "UTF-16BE", "--invalid=replace", "--progress", "-o", out},
      Hex("68 FF"), StdoutTo::kCapture, {}, InShell("exec \"$@\" >&- 2>&-"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFileBytes(out), Hex("0068 FFFD"));

  run = RunProgram(Program(), {"-f", "UTF-8", "-t", "UTF-16BE"}, Input(), StdoutTo::kCapture, {},
                   InShell("exec \"$@\" >&-"));
  EXPECT_EQ(run.err, "charset-convert: <stdout>: cannot write: Bad file descriptor\n");
  EXPECT_EQ(run.status, 5);

  run = RunProgram(Program(), {"-f", "UTF-8", "-t", "UTF-16BE", "-o", out}, {}, StdoutTo::kCapture,
                   {}, InShell("exec \"$@\" <&-"));
  EXPECT_EQ(run.err, "charset-convert: <stdin>: cannot read: Bad file descriptor\n");
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(ReadFileBytes(out), Hex("0068 FFFD"));
}

}  // namespace
}  // namespace pelkam::test
