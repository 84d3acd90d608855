#include "inputs.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace pelkam::bench {
namespace {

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
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(engine_() % n); }
  bool OneIn(uint32_t n) { return Below(n) == 0; }
  char32_t From(char32_t first, char32_t last) { return first + Below(last - first + 1); }

 private:
  std::mt19937 engine_;
};

// Words of two to nine letters from `letter`, spaces between them, and now
// and then `stop` and a line break.
template <typename Letter>
std::vector<uint8_t> Words(size_t bytes, uint32_t seed, Letter letter, char32_t stop,
                           bool spaces = true) {
  Draw draw(seed);
  std::vector<uint8_t> text;
  while (text.size() < bytes) {
    for (uint32_t n = 2 + draw.Below(8); n > 0; --n) AppendUtf8(text, letter(draw));
    if (draw.OneIn(12)) {
      AppendUtf8(text, stop);
      if (draw.OneIn(4)) AppendUtf8(text, U'\n');
    }
    if (spaces) AppendUtf8(text, U' ');
  }
  return text;
}

char32_t AsciiLetter(Draw& draw) {
  return draw.OneIn(20) ? draw.From(U'A', U'Z') : draw.From(U'a', U'z');
}

}  // namespace

std::vector<Text> SyntheticTexts(size_t bytes) {
  static constexpr char32_t kAccented[] = {U'é', U'è', U'à', U'ç', U'ü', U'ö', U'ä', U'ß',
                                           U'ñ', U'ê', U'ô', U'å', U'ø', U'ł', U'č', U'ő'};
  static constexpr char32_t kEmoji[][2] = {
      {0x1F300, 0x1F5FF}, {0x1F600, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F900, 0x1F9FF}};
  std::vector<Text> texts;
  texts.push_back({"synthetic/ascii", Words(bytes, 1, AsciiLetter, U'.')});
  texts.push_back({"synthetic/latin-accented", Words(bytes, 2, [](Draw& d) {
                     return d.OneIn(6) ? kAccented[d.Below(std::size(kAccented))] : AsciiLetter(d);
                   }, U'.')});
  texts.push_back({"synthetic/cyrillic",
                   Words(bytes, 3, [](Draw& d) { return d.From(0x0430, 0x044F); }, U'.')});
  texts.push_back({"synthetic/cjk",
                   Words(bytes, 4, [](Draw& d) { return d.From(0x4E00, 0x9FFF); }, U'。', false)});
  // Devanagari consonants, each followed by a vowel sign half of the time.
  texts.push_back({"synthetic/hindi", Words(bytes, 5, [](Draw& d) {
                     return d.OneIn(2) ? d.From(0x0915, 0x0939) : d.From(0x093E, 0x094C);
                   }, 0x0964)});
  texts.push_back({"synthetic/emoji", Words(bytes, 6, [](Draw& d) {
                     if (d.OneIn(3)) return AsciiLetter(d);
                     const auto& block = kEmoji[d.Below(std::size(kEmoji))];
                     return d.From(block[0], block[1]);
                   }, U'!')});
  return texts;
}

std::vector<Text> CorpusTexts(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  static constexpr std::string_view kSuffix = ".utf8.txt";
  std::vector<Text> texts;
  std::error_code error;
  fs::recursive_directory_iterator walk(folder, fs::directory_options::follow_directory_symlink, error);
  if (error) throw std::runtime_error(folder.string() + ": " + error.message());
  for (const fs::directory_entry& entry : walk) {
    std::string relative = entry.path().lexically_relative(folder).generic_string();
    if (!entry.is_regular_file() || !relative.ends_with(kSuffix)) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    if (!file) throw std::runtime_error(entry.path().string() + ": cannot be opened");
    Text text{relative.substr(0, relative.size() - kSuffix.size()),
              {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()}};
    if (file.bad()) throw std::runtime_error(entry.path().string() + ": read error");
    texts.push_back(std::move(text));
  }
  std::sort(texts.begin(), texts.end(),
            [](const Text& a, const Text& b) { return a.name < b.name; });
  return texts;
}

}  // namespace pelkam::bench
