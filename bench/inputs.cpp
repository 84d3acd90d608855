// SPDX-License-Identifier: MIT
#include "inputs.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace pelkam::bench {
namespace {

// Builds the texts to be measured, each as a name and UTF-8 bytes. Synthetic ones come from Words,
// which draws characters through a letter function and encodes each with AppendUtf8; corpus ones
// are read from files byte for byte. Each synthetic text has its own seed and its own Draw, so a
// change to one leaves the others alone, but within a text an added or dropped draw changes
// everything after it.
void AppendUtf8(std::vector<uint8_t>& text, char32_t c) {
  if (c < 0x80) {
    text.push_back(static_cast<uint8_t>(c));
  } else if (c < 0x800) {
    text.push_back(static_cast<uint8_t>(0xC0 | c >> 6));
    text.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    text.push_back(static_cast<uint8_t>(0xE0 | c >> 12));
    text.push_back(static_cast<uint8_t>(0x80 | (c >> 6 & 0x3F)));
    text.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
  } else {
    text.push_back(static_cast<uint8_t>(0xF0 | c >> 18));
    text.push_back(static_cast<uint8_t>(0x80 | (c >> 12 & 0x3F)));
    text.push_back(static_cast<uint8_t>(0x80 | (c >> 6 & 0x3F)));
    text.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
  }
}

// The engine's raw output is fixed by the standard; the library's
// distributions are not, so numbers are drawn with a plain modulo.
class Draw {
 public:
  explicit Draw(uint32_t seed) : engine_(seed) {}
  // n must not be zero. The remainder favours small results very slightly where n does not divide
  // 2^32.
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(engine_() % n); }
  bool OneIn(uint32_t n) { return Below(n) == 0; }
  // Both ends are included: U'a' to U'z' is U'a' plus a number from 0 to 25.
  char32_t From(char32_t first, char32_t last) { return first + Below(last - first + 1); }

 private:
  // Each draw advances this state, which is why the letter functions take the Draw by reference: a
  // copy would give the same numbers again.
  std::mt19937 engine_;
};

// Words of two to nine letters from `letter`, spaces between them, and now
// and then `stop` and a line break.
template <typename Letter>
std::vector<uint8_t> Words(size_t bytes, uint32_t seed, Letter letter, char32_t stop,
                           bool spaces = true) {
  Draw draw(seed);
  std::vector<uint8_t> text;
  // The size is checked only between words, so a text may overrun: by 38 bytes at most, when nine
  // emoji (36 bytes), a stop, a line break and a space are added one byte short of the goal.
  while (text.size() < bytes) {
    for (uint32_t n = 2 + draw.Below(8); n > 0; --n) AppendUtf8(text, letter(draw));
    if (draw.OneIn(12)) {
      AppendUtf8(text, stop);
      // Drawn only after a stop, so about one word in 48 ends a line.
      if (draw.OneIn(4)) AppendUtf8(text, U'\n');
    }
    if (spaces) AppendUtf8(text, U' ');
  }
  return text;
}

char32_t AsciiLetter(Draw& draw) {
  return draw.OneIn(20) ? draw.From(U'A', U'Z') : draw.From(U'a', U'z');
}

char32_t AccentedLetter(Draw& draw) {
  static constexpr char32_t kAccented[] = {U'é', U'è', U'à', U'ç', U'ü', U'ö', U'ä', U'ß',
                                           U'ñ', U'ê', U'ô', U'å', U'ø', U'ł', U'č', U'ő'};
  return draw.OneIn(6) ? kAccented[draw.Below(std::size(kAccented))] : AsciiLetter(draw);
}

// 32 letters of two bytes each; the lead byte is 0xD0 up to U+043F and 0xD1 from U+0440 on.
char32_t CyrillicLetter(Draw& draw) { return draw.From(0x0430, 0x044F); }

char32_t CjkIdeograph(Draw& draw) { return draw.From(0x4E00, 0x9FFF); }

// Devanagari consonants and vowel signs in equal shares.
char32_t DevanagariLetter(Draw& draw) {
  return draw.OneIn(2) ? draw.From(0x0915, 0x0939) : draw.From(0x093E, 0x094C);
}

// Two in three are emoji (four UTF-8 bytes, a surrogate pair), mixed with ASCII letters.
char32_t EmojiOrLetter(Draw& draw) {
  static constexpr char32_t kBlocks[][2] = {
      {0x1F300, 0x1F5FF}, {0x1F600, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F900, 0x1F9FF}};
  if (draw.OneIn(3)) return AsciiLetter(draw);
  // The block is drawn first, so the four have equal shares although they hold 768, 80, 128 and
  // 256 code points.
  const auto& block = kBlocks[draw.Below(std::size(kBlocks))];
  return draw.From(block[0], block[1]);
}

Text Synthetic(const char* name, std::vector<uint8_t> utf8) {
  return {std::string("synthetic/") + name, std::move(utf8), {}};
}

}  // namespace

std::vector<Text> SyntheticTexts(size_t bytes) {
  std::vector<Text> texts;
  texts.push_back(Synthetic("ascii", Words(bytes, 1, AsciiLetter, U'.')));
  texts.push_back(Synthetic("latin-accented", Words(bytes, 2, AccentedLetter, U'.')));
  texts.push_back(Synthetic("cyrillic", Words(bytes, 3, CyrillicLetter, U'.')));
  texts.push_back(Synthetic("cjk", Words(bytes, 4, CjkIdeograph, U'。', /*spaces=*/false)));
  // U+0964 is the danda, the Devanagari full stop, three bytes in UTF-8: E0 A5 A4.
  texts.push_back(Synthetic("hindi", Words(bytes, 5, DevanagariLetter, 0x0964)));
  texts.push_back(Synthetic("emoji", Words(bytes, 6, EmojiOrLetter, U'!')));
  return texts;
}

std::vector<Text> CorpusTexts(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  static constexpr std::string_view kSuffix = ".utf8.txt";
  std::vector<Text> texts;
  std::error_code error;
  fs::recursive_directory_iterator walk(folder, fs::directory_options::follow_directory_symlink,
                                        error);
  // This catches a folder that cannot be opened; an error later in the walk is thrown by the
  // iterator's own increment.
  if (error) throw std::runtime_error(folder.string() + ": " + error.message());
  for (const fs::directory_entry& entry : walk) {
    // The generic form has forward slashes on every platform, so a text's name does not depend on
    // the host.
    std::string relative = entry.path().lexically_relative(folder).generic_string();
    if (!entry.is_regular_file() || !relative.ends_with(kSuffix)) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    if (!file) throw std::runtime_error(entry.path().string() + ": cannot be opened");
    Text text{relative.substr(0, relative.size() - kSuffix.size()),
              {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()},
              entry.path()};
    if (file.bad()) throw std::runtime_error(entry.path().string() + ": read error");
    texts.push_back(std::move(text));
  }
  // Directory order is unspecified; sorting keeps the order of the texts the same from run to run.
  std::sort(texts.begin(), texts.end(),
            [](const Text& a, const Text& b) { return a.name < b.name; });
  return texts;
}

}  // namespace pelkam::bench
