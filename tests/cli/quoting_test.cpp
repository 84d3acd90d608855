// SPDX-License-Identifier: MIT
// File names in messages, quoted as coreutils' cat quotes them (its
// messages on this machine were the source of the table), in-process and
// in a message of the program.
#include "quoting.h"

#include <gtest/gtest.h>

#include <string>

#include "bytes.h"
#include "cli_fixture.h"

namespace pelkam::test {
namespace {

TEST(CliQuoting, AsCoreutilsQuotes) {
  struct Case {
    std::string name;
    std::string quoted;
  };
  for (const Case& c : std::vector<Case>{
           {"plain.txt", "plain.txt"},
           {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
           {"a,b%c@d+e-f{g}h]i", "a,b%c@d+e-f{g}h]i"},
           {"x~#", "x~#"},
           {"", "''"},
           {"a b", "'a b'"},
           {"~x", "'~x'"},
           {"#x", "'#x'"},
           {"a=b", "'a=b'"},
           {"a:b", "'a:b'"},
           {"a$b", "'a$b'"},
           {"a\"b", "'a\"b'"},
           {"a\\b", "'a\\b'"},
           {"a*b?[c]", "'a*b?[c]'"},
           {"it's", "\"it's\""},
           {"a'b c", "\"a'b c\""},
           {"it's $x", "'it'\\''s $x'"},
           {"a'b\"c", "'a'\\''b\"c'"},
           {"a\nb", "'a'$'\\n''b'"},
           {"a\tb", "'a'$'\\t''b'"},
           {"a\n\nb", "'a'$'\\n\\n''b'"},
           {"\na", "''$'\\n''a'"},
           {"a\n", "'a'$'\\n'"},
           {"\x01", "''$'\\001'"},
           {"a\x7F"
            "b",
            "'a'$'\\177''b'"},
           {"\xFF", "''$'\\377'"},
           {"a\nb'c", "'a'$'\\n''b'\\''c'"},
           // Bytes that are no UTF-8 (a cut-off character, a C1 control).
           {"caf\xC3", "'caf'$'\\303'"},
           {"\xC2\x85", "''$'\\302\\205'"},
       }) {
    EXPECT_EQ(convert::QuotedName(c.name), c.quoted) << ToHex(Bytes(c.name.begin(), c.name.end()));
  }
}

class CliQuotedNames : public CliTest {};

TEST_F(CliQuotedNames, InMessages) {
  const std::string name = Scratch("a\nb").string();
  const ProgramRun run = RunCli({"-f", "UTF-8", "-t", "UTF-16LE", name});
  EXPECT_EQ(run.err, "charset-convert: '" + Scratch("a").string() +
                         "'$'\\n''b': cannot open: No such file or directory\n");
  EXPECT_EQ(run.status, 4);
}

}  // namespace
}  // namespace pelkam::test
