// SPDX-License-Identifier: MIT
// Where the plug-ins may read and write: inputs and outputs right against
// inaccessible pages at every length and room up to 64, short calls with an
// error, a cut or the end of the room at every offset, counts near
// SIZE_MAX, and an input count above 2^32.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "exports.h"
#include "harness.h"
#include "lockstep.h"
#include "short_text.h"
#include "texts.h"
#include "utf16_to_utf8.h"

namespace pelkam::verify {
namespace {

using test::Bytes;
using test::Hex;

constexpr size_t kMaxBytes = 64;

// Accessible pages (one unless asked for more) between two inaccessible ones.
class FencedPage {
 public:
  explicit FencedPage(size_t pages = 1)
      : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))), pages_(pages) {
    void* base = mmap(nullptr, (pages_ + 2) * page_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) throw std::runtime_error("mmap of a fenced page failed");
    base_ = static_cast<uint8_t*>(base);
    Protect(PROT_READ | PROT_WRITE);
  }
  FencedPage(const FencedPage&) = delete;
  FencedPage& operator=(const FencedPage&) = delete;
  ~FencedPage() { munmap(base_, (pages_ + 2) * page_); }

  uint8_t* first() const { return base_ + page_; }
  uint8_t* end() const { return first() + pages_ * page_; }
  void Protect(int protection) const {
    if (mprotect(first(), pages_ * page_, protection) != 0) {
      throw std::runtime_error("mprotect failed");
    }
  }

 private:
  size_t page_;
  size_t pages_;
  uint8_t* base_ = nullptr;
};

enum class Where { EndsAtGuard, StartsAtGuard, StartsOneAfterGuard };
constexpr Where kPlaces[] = {Where::EndsAtGuard, Where::StartsAtGuard, Where::StartsOneAfterGuard};
const char* Name(Where where) {
  switch (where) {
    case Where::EndsAtGuard:
      return "ends at a guard page";
    case Where::StartsAtGuard:
      return "starts at a guard page";
    default:
      return "starts one byte after a guard page";
  }
}

uint8_t* Place(const FencedPage& page, Where where, size_t size) {
  switch (where) {
    case Where::EndsAtGuard:
      return page.end() - size;
    case Where::StartsAtGuard:
      return page.first();
    default:
      return page.first() + 1;
  }
}

// A fault inside a plug-in ends the test run; this names the case it was in.
char gCase[256] = "";
void ReportFault(int signal) {
  const char prefix[] = "\nfault in the plug-in during: ";
  (void)!write(STDERR_FILENO, prefix, sizeof prefix - 1);
  (void)!write(STDERR_FILENO, gCase, strnlen(gCase, sizeof gCase));
  (void)!write(STDERR_FILENO, "\n", 1);
  _exit(128 + signal);
}

struct Seen {
  int32_t result;
  size_t consumed, inputCount, written, outputCount;
  Bytes room;
  bool operator==(const Seen&) const = default;
};

Seen Call(test::Function fn, const uint8_t* input, size_t inputCount, uint8_t* output,
          size_t room) {
  std::memset(output, test::kCanary, room);
  const uint8_t* inputCursor = input;
  uint8_t* outputCursor = output;
  size_t outputCount = room;
  const int32_t result = fn(&inputCursor, &inputCount, &outputCursor, &outputCount);
  return {result,      static_cast<size_t>(inputCursor - input),
          inputCount,  static_cast<size_t>(outputCursor - output),
          outputCount, Bytes(output, output + room)};
}

// Texts of more than kMaxBytes bytes that `e` reads, whose prefixes cut
// characters at every point: ASCII (the long runs that fast paths take),
// mixed characters, and mixed characters with an error.
std::vector<Bytes> TextsFor(const LoadedExport& e) {
  std::vector<Bytes> texts;
  if (!e.model->toUtf8) {
    texts.push_back(Bytes(kMaxBytes + 8, 'a'));
    texts.push_back(RandomUtf8(7, 40));
    Bytes broken(40, 'b');
    const Bytes tail = Hex("C3 A9 E2 82 F0 9F 98 80");
    broken.insert(broken.end(), tail.begin(), tail.end());
    broken.insert(broken.end(), 30, 'c');
    texts.push_back(broken);
  } else {
    Bytes ascii;
    for (size_t i = 0; i < kMaxBytes / 2 + 4; ++i) ascii.insert(ascii.end(), {0x00, 0x61});
    Bytes broken = ascii;
    broken.insert(broken.begin() + 42, {0xD8, 0x3D, 0x00, 0x41});
    std::vector<Bytes> be = {ascii, RandomUtf16BE(8, 30), broken};
    const std::string charset = e.model->charset;
    for (const Bytes& text : be) {
      if (charset == "UTF-16BE") {
        texts.push_back(text);
        continue;
      }
      texts.push_back(test::SwapUnits(text));
      if (charset == "UTF-16") {
        Bytes marked = Hex("FE FF");
        marked.insert(marked.end(), text.begin(), text.end());
        texts.push_back(marked);
      }
    }
  }
  return texts;
}

// A fault inside a plug-in call ends the test with the call named.
void ReportFaultsInCalls() {
  struct sigaction action {};
  action.sa_handler = ReportFault;
  sigaction(SIGSEGV, &action, nullptr);
  sigaction(SIGBUS, &action, nullptr);
}

TEST(Bounds, EveryLengthAndRoomAgainstGuardPages) {
  ReportFaultsInCalls();

  FencedPage in;
  FencedPage out;
  std::vector<uint8_t> modelRoom(kMaxBytes);
  size_t checked = 0;
  size_t failures = 0;
  for (const LoadedExport& e : LoadedExports()) {
    const std::vector<Bytes> texts = TextsFor(e);
    for (size_t textIndex = 0; textIndex < texts.size(); ++textIndex) {
      const Bytes& text = texts[textIndex];
      ASSERT_GT(text.size(), kMaxBytes);
      for (size_t length = 0; length <= kMaxBytes; ++length) {
        std::vector<Seen> expected;
        for (size_t room = 0; room <= kMaxBytes; ++room) {
          expected.push_back(Call(e.model->model, text.data(), length, modelRoom.data(), room));
        }
        for (Where inWhere : kPlaces) {
          in.Protect(PROT_READ | PROT_WRITE);
          uint8_t* input = Place(in, inWhere, length);
          std::memcpy(input, text.data(), length);
          in.Protect(PROT_READ);
          for (size_t room = 0; room <= kMaxBytes; ++room) {
            for (Where outWhere : kPlaces) {
              std::snprintf(
                  gCase, sizeof gCase,
                  "%s of the first %zu bytes of text %zu (input %s), room %zu (output %s)",
                  e.name.c_str(), length, textIndex, Name(inWhere), room, Name(outWhere));
              const Seen got = Call(e.plugin, input, length, Place(out, outWhere, room), room);
              ++checked;
              if (got == expected[room]) continue;
              ADD_FAILURE() << e.name << " of ["
                            << test::ToHex(Bytes(text.data(), text.data() + length)) << "] (input "
                            << Name(inWhere) << ") with room " << room << " (output "
                            << Name(outWhere) << "): result " << got.result << " consumed "
                            << got.consumed << " wrote " << got.written << " ["
                            << test::ToHex(got.room) << "], model: result " << expected[room].result
                            << " consumed " << expected[room].consumed << " wrote "
                            << expected[room].written << " [" << test::ToHex(expected[room].room)
                            << "]";
              if (++failures >= 10) GTEST_FAIL() << "stopping after 10 failures";
            }
          }
        }
      }
    }
  }
  signal(SIGSEGV, SIG_DFL);
  signal(SIGBUS, SIG_DFL);
  std::printf("(text, length, room, placements) cases checked: %zu\n", checked);
}

// Short calls take their own routine up to kShortTextBytes of input: every
// length to 16 past it, with an ill-formed or a cut-off character at every
// offset of an ASCII text (where the word steps stop and hand over), and
// every room for the plain texts and around each such character, inputs
// and outputs against guard pages on either side.
struct ShortCase {
  Bytes input;
  std::vector<size_t> rooms;
};

// What a character-sized piece of text looks like in the export's input.
Bytes InExportForm(const LoadedExport& e, const Bytes& utf16be) {
  return std::string(e.model->charset) == "UTF-16BE" ? utf16be : test::SwapUnits(utf16be);
}

std::vector<ShortCase> ShortCases(const LoadedExport& e) {
  constexpr size_t kMaxLength = charset::kShortTextBytes + 16;
  std::vector<Bytes> pieces;
  Bytes filler;
  if (!e.model->toUtf8) {
    filler = {'a'};
    for (const char* hex :
         {"C3 A9", "E2 82 AC", "F0 9F 98 80", "80", "C3 41", "E2 41 80", "ED A0 80", "E0 9F BF",
          "F4 90 80 80", "F0 8F BF BF", "F1 41 80 80", "F9 80 80 80", "C0 80", "E2 41", "FF"}) {
      pieces.push_back(Hex(hex));
    }
  } else {
    filler = InExportForm(e, Hex("00 61"));
    for (const char* hex :
         {"00 E9", "20 AC", "D8 3D DE 00", "DC 00", "D8 00 00 61", "00 80", "FF FE"}) {
      pieces.push_back(InExportForm(e, Hex(hex)));
    }
  }
  std::vector<ShortCase> cases;
  std::vector<uint8_t> out(4 * kMaxLength + 8);
  const auto written = [&](const Bytes& input, size_t count) {
    return Call(e.model->model, input.data(), count, out.data(), out.size()).written;
  };
  for (size_t length = 0; length <= kMaxLength; ++length) {
    Bytes plain;
    while (plain.size() < length) plain.insert(plain.end(), filler.begin(), filler.end());
    plain.resize(length);
    // ASCII, and text of the character that writes the most per byte read
    // from UTF-16 (3-byte ones), both with every room.
    Bytes dense;
    while (dense.size() < length) dense.insert(dense.end(), pieces[1].begin(), pieces[1].end());
    dense.resize(length);
    for (const Bytes& text : {plain, dense}) {
      ShortCase all{text, {}};
      for (size_t room = 0; room <= written(text, length) + 2; ++room) all.rooms.push_back(room);
      cases.push_back(all);
    }
    for (size_t at = 0; at < length; at += filler.size()) {
      for (const Bytes& piece : pieces) {
        Bytes input = plain;
        for (size_t i = 0; i < piece.size() && at + i < length; ++i) input[at + i] = piece[i];
        const size_t before = written(input, at);
        ShortCase one{input, {test::AmpleRoom(length)}};
        for (size_t room = before; room <= before + 4; ++room) one.rooms.push_back(room);
        cases.push_back(one);
      }
    }
  }
  return cases;
}

// Rows of 3-byte characters only (text without Latin in it) are where the
// UTF-16 kernel hands a run on to its 3-byte loop and steps, which read two
// blocks at a time: such rows at every length from two blocks short of the
// hand-over to six past it, so that the hand-over falls at every distance
// from the end, ending at the input's last byte or where the room runs out,
// input and output against guard pages, so that a read or write past either
// count faults with the call named.
TEST(Bounds, ThreeByteRowsEndingAtTheCounts) {
  ReportFaultsInCalls();

  // The block of a row at which the kernel hands it on, whatever the
  // count is tuned to (a build without a layer has no hand-over: any rows
  // will do).
#if PELKAM_CHARSET_SIMD
  constexpr size_t kHandOver = charset::simd::utf16_to_utf8::kThreeByteRunAfter;
#else
  constexpr size_t kHandOver = 256;
#endif
  constexpr size_t kUnits = 8 * (kHandOver + 6);
  const auto pages = [](size_t bytes) {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page;
  };
  FencedPage in(pages(2 * kUnits));
  FencedPage out(pages(3 * kUnits));
  Bytes row;
  for (size_t i = 0; i < kUnits; ++i) {
    const auto unit = static_cast<uint16_t>(0x4E00 + i * 37 % 0x5000);
    row.insert(row.end(), {static_cast<uint8_t>(unit >> 8), static_cast<uint8_t>(unit)});
  }
  std::vector<uint8_t> modelRoom(3 * kUnits);
  size_t checked = 0;
  size_t failures = 0;
  for (const LoadedExport& e : LoadedExports()) {
    if (!e.model->toUtf8) continue;
    const Bytes text = InExportForm(e, row);
    for (size_t length = 2 * 8 * (kHandOver - 2); length <= text.size(); length += 2) {
      const size_t full = 3 * (length / 2);
      std::vector<size_t> rooms = {full, full - 1, full - 3};
      for (size_t blocks = kHandOver - 2; blocks <= kHandOver + 6; ++blocks) {
        rooms.push_back(24 * blocks);
      }
      for (Where inWhere : kPlaces) {
        in.Protect(PROT_READ | PROT_WRITE);
        uint8_t* input = Place(in, inWhere, length);
        std::memcpy(input, text.data(), length);
        in.Protect(PROT_READ);
        for (const size_t room : rooms) {
          const Seen expected = Call(e.model->model, text.data(), length, modelRoom.data(), room);
          std::snprintf(gCase, sizeof gCase,
                        "%s of %zu bytes of 3-byte characters (input %s), room %zu", e.name.c_str(),
                        length, Name(inWhere), room);
          const Seen got =
              Call(e.plugin, input, length, Place(out, Where::EndsAtGuard, room), room);
          ++checked;
          if (got == expected) continue;
          ADD_FAILURE() << gCase << ": result " << got.result << " consumed " << got.consumed
                        << " wrote " << got.written << ", model: result " << expected.result
                        << " consumed " << expected.consumed << " wrote " << expected.written;
          if (++failures >= 10) GTEST_FAIL() << "stopping after 10 failures";
        }
      }
    }
  }
  signal(SIGSEGV, SIG_DFL);
  signal(SIGBUS, SIG_DFL);
  std::printf("(length, room, placement) cases checked: %zu\n", checked);
}

TEST(Bounds, ShortCallsAtEveryOffset) {
  ReportFaultsInCalls();

  FencedPage in;
  FencedPage out;
  std::vector<uint8_t> modelRoom(4 * charset::kShortTextBytes + 128);
  size_t checked = 0;
  size_t failures = 0;
  for (const LoadedExport& e : LoadedExports()) {
    std::vector<ShortCase> cases = ShortCases(e);
    if (std::string(e.model->charset) == "UTF-16" && e.model->toUtf8) {
      // The same behind a mark of either order.
      const size_t plain = cases.size();
      for (size_t i = 0; i < plain; ++i) {
        for (const char* mark : {"FF FE", "FE FF"}) {
          ShortCase marked = cases[i];
          Bytes input = Hex(mark);
          const Bytes& units =
              mark[0] == 'F' && mark[1] == 'F' ? cases[i].input : test::SwapUnits(cases[i].input);
          input.insert(input.end(), units.begin(), units.end());
          marked.input = input;
          cases.push_back(marked);
        }
      }
    }
    for (const ShortCase& c : cases) {
      const size_t length = c.input.size();
      std::vector<Seen> expected;
      for (size_t room : c.rooms) {
        expected.push_back(Call(e.model->model, c.input.data(), length, modelRoom.data(), room));
      }
      for (Where inWhere : {Where::EndsAtGuard, Where::StartsAtGuard}) {
        in.Protect(PROT_READ | PROT_WRITE);
        uint8_t* input = Place(in, inWhere, length);
        std::copy(c.input.begin(), c.input.end(), input);
        in.Protect(PROT_READ);
        for (size_t r = 0; r < c.rooms.size(); ++r) {
          for (Where outWhere : {Where::EndsAtGuard, Where::StartsAtGuard}) {
            std::snprintf(gCase, sizeof gCase, "%s of %zu bytes (input %s), room %zu (output %s)",
                          e.name.c_str(), length, Name(inWhere), c.rooms[r], Name(outWhere));
            const Seen got =
                Call(e.plugin, input, length, Place(out, outWhere, c.rooms[r]), c.rooms[r]);
            ++checked;
            if (got == expected[r]) continue;
            ADD_FAILURE() << e.name << " of [" << test::ToHex(c.input) << "] (input "
                          << Name(inWhere) << ") with room " << c.rooms[r] << " (output "
                          << Name(outWhere) << "): result " << got.result << " consumed "
                          << got.consumed << " wrote " << got.written << " ["
                          << test::ToHex(got.room) << "], model: result " << expected[r].result
                          << " consumed " << expected[r].consumed << " wrote "
                          << expected[r].written << " [" << test::ToHex(expected[r].room) << "]";
            if (++failures >= 10) GTEST_FAIL() << "stopping after 10 failures";
          }
        }
      }
    }
  }
  signal(SIGSEGV, SIG_DFL);
  signal(SIGBUS, SIG_DFL);
  std::printf("short calls checked: %zu\n", checked);
}

// Output counts that no buffer has, with a real buffer behind them that is
// large enough for the conversion: a limit computed as cursor + count wraps
// around, so a plug-in must compare counts.
TEST(Bounds, OutputCountsNearSizeMax) {
  FencedPage out;
  for (const LoadedExport& e : LoadedExports()) {
    for (const Bytes& text : TextsFor(e)) {
      const size_t need = test::AmpleRoom(text);
      uint8_t* output = out.end() - need;
      const auto address = reinterpret_cast<uintptr_t>(output);
      const size_t counts[] = {SIZE_MAX,
                               SIZE_MAX - 1,
                               SIZE_MAX - 63,
                               SIZE_MAX / 2 + 1,
                               SIZE_MAX / 2,
                               size_t{1} << 32,
                               (size_t{1} << 32) + 1,
                               SIZE_MAX - address + 1,  // cursor + count wraps to 0
                               SIZE_MAX - address + 2,
                               SIZE_MAX - address + 64};
      for (size_t count : counts) {
        std::vector<uint8_t> modelOut(need, test::kCanary);
        const uint8_t* in = text.data();
        size_t inCount = text.size();
        uint8_t* cursor = modelOut.data();
        size_t left = count;
        const int32_t want = e.model->model(&in, &inCount, &cursor, &left);
        const auto wrote = static_cast<size_t>(cursor - modelOut.data());

        std::memset(output, test::kCanary, need);
        const uint8_t* gotIn = text.data();
        size_t gotInCount = text.size();
        uint8_t* gotCursor = output;
        size_t gotLeft = count;
        const int32_t got = e.plugin(&gotIn, &gotInCount, &gotCursor, &gotLeft);
        EXPECT_EQ(got, want) << e.name << " with output count " << count;
        EXPECT_EQ(gotInCount, inCount) << e.name << " with output count " << count;
        EXPECT_EQ(gotCursor - output, cursor - modelOut.data()) << e.name << " count " << count;
        EXPECT_EQ(gotLeft, count - wrote) << e.name << " with output count " << count;
        EXPECT_EQ(Bytes(output, output + need), modelOut) << e.name << " count " << count;
      }
    }
  }
}

// Input counts near SIZE_MAX: the input stops at an ill-formed character a
// little way in, with readable bytes behind it.
TEST(Bounds, InputCountsNearSizeMax) {
  FencedPage in;
  for (const LoadedExport& e : LoadedExports()) {
    Bytes text = e.model->toUtf8 ? Hex("00 61 00 62 DC 00") : Hex("61 62 C3 A9 80");
    if (e.model->toUtf8 && std::string(e.model->charset) != "UTF-16BE") {
      text = test::SwapUnits(text);
    }
    uint8_t* input = in.first();
    std::memset(input, 'a', in.end() - in.first());
    std::memcpy(input, text.data(), text.size());
    for (size_t count : {SIZE_MAX, SIZE_MAX - 1, SIZE_MAX / 2 + 1,
                         SIZE_MAX - reinterpret_cast<uintptr_t>(input) + 1}) {
      uint8_t modelOut[32];
      uint8_t pluginOut[32];
      std::memset(modelOut, test::kCanary, sizeof modelOut);
      std::memset(pluginOut, test::kCanary, sizeof pluginOut);
      const Seen want = Call(e.model->model, input, count, modelOut, sizeof modelOut);
      const Seen got = Call(e.plugin, input, count, pluginOut, sizeof pluginOut);
      EXPECT_EQ(want.result, Pelkam_Charset_Invalid) << "the model stops at the error";
      EXPECT_TRUE(got == want) << e.name << " with input count " << count << ": result "
                               << got.result << " consumed " << got.consumed;
    }
  }
}

// An input count above 2^32, in a sparse mapping of zero pages: the first
// bytes hold a character and an error behind it, so a count cut to 32 bits
// (0, 1, 2 or 4) would end the call earlier and differently.
TEST(Bounds, InputCountAbove4GiB) {
  const size_t size = (size_t{1} << 33) + (size_t{1} << 16);
  void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapping == MAP_FAILED) GTEST_SKIP() << "cannot map " << size << " bytes sparsely here";
  auto* input = static_cast<uint8_t*>(mapping);
  for (const LoadedExport& e : LoadedExports()) {
    const std::string charset = e.model->charset;
    Bytes text = Hex("F0 9F 98 80 FF");  // a 4-byte character, then an error
    if (e.model->toUtf8) {
      text = Hex("D8 3D DE 00 DC 00");  // a pair, then a lone low surrogate
      if (charset == "UTF-16LE") text = test::SwapUnits(text);
      if (charset == "UTF-16") text.insert(text.begin(), {0xFE, 0xFF});
    }
    std::memcpy(input, text.data(), text.size());
    for (size_t count : {size_t{1} << 32, (size_t{1} << 32) + 1, (size_t{1} << 32) + 2,
                         (size_t{1} << 32) + 4, (size_t{1} << 33) + 2}) {
      uint8_t modelOut[16];
      uint8_t pluginOut[16];
      const Seen want = Call(e.model->model, input, count, modelOut, sizeof modelOut);
      const Seen truncated =
          Call(e.model->model, input, count & 0xFFFFFFFFu, modelOut, sizeof modelOut);
      ASSERT_FALSE(truncated == want) << "the input no longer tells a 32-bit count apart";
      const Seen got = Call(e.plugin, input, count, pluginOut, sizeof pluginOut);
      EXPECT_TRUE(got == want) << e.name << " with input count " << count << ": result "
                               << got.result << " consumed " << got.consumed << " input count "
                               << got.inputCount << ", model: result " << want.result
                               << " consumed " << want.consumed;
    }
    std::memset(input, 0, text.size());
  }
  munmap(mapping, size);
}

}  // namespace
}  // namespace pelkam::verify
