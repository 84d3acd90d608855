// SPDX-License-Identifier: MIT
#include "block_shapes.h"

#include <cstdio>
#include <random>

namespace pelkam::verify {

using test::Bytes;
using test::EncodeUtf16BE;
using test::EncodeUtf8;
using test::Hex;

namespace {

// Scalar values only, so the table steps from U+D7FF to U+E000 and both encoders can take every
// entry. Surrogates are added separately, as raw bytes, by the code that needs them. The pair loop
// runs over the square of this table, so each added entry costs far more there than in the lane
// loops.
constexpr uint32_t kBoundaries[] = {
    0x0000,  0x007F,  0x0080,  0x00FF,  0x0100,  0x07FF,   0x0800,   0x0FFF, 0x1000,
    0xCFFF,  0xD000,  0xD7FF,  0xE000,  0xFEFF,  0xFFFD,   0xFFFE,   0xFFFF, 0x10000,
    0x103FF, 0x10400, 0x3FFFF, 0x40000, 0xFFFFF, 0x100000, 0x10FFFF,
};

std::string CodePointName(uint32_t cp) {
  // The longest name from the tables, U+10FFFF, takes 9 bytes with its terminator. Shorter values
  // are padded to four digits, so 0x7F gives U+007F.
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", cp);
  return name;
}

// The two arguments must be different objects, because inserting a vector's own range into itself
// is undefined.
void Append(Bytes& text, const Bytes& more) { text.insert(text.end(), more.begin(), more.end()); }

Bytes Repeat(const Bytes& piece, size_t times) {
  Bytes text;
  text.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) Append(text, piece);
  return text;
}

// Two characters of each kind: a common one and the last of its kind.
std::span<const uint32_t> Fillers(FillerKind kind) {
  // These arrays are static because the returned span only points at them; an ordinary local array
  // would be gone by the time the caller reads it.
  static constexpr uint32_t kAscii[] = {0x61, 0x7F};
  static constexpr uint32_t kTwoByte[] = {0xE9, 0x7FF};
  static constexpr uint32_t kThreeByte[] = {0x4E2D, 0xFFFF};
  static constexpr uint32_t kPairs[] = {0x1F600, 0x10FFFF};
  switch (kind) {
    case FillerKind::Ascii:
      return kAscii;
    case FillerKind::TwoByte:
      return kTwoByte;
    case FillerKind::ThreeByte:
      return kThreeByte;
    default:
      return kPairs;
  }
}

// Offsets up to three blocks; ASCII runs are taken four blocks at a time
// after the first, so their offsets reach to the end of the fifth.
size_t LastOffset(FillerKind kind) { return (kind == FillerKind::Ascii ? 5 : 3) * kBlockBytes - 1; }

// Filler characters of `unit` bytes each, behind `shift` bytes of ASCII,
// so that with every shift below `unit` the special lands on every offset.
void ForEachLaneText(FillerKind kind, std::span<const Special> specials, const Bytes& ascii,
                     Bytes (*encode)(uint32_t), const TextSink& sink) {
  for (const uint32_t cp : Fillers(kind)) {
    const Bytes filler = encode(cp);
    // Rounded up to whole characters, so at least two blocks follow the special: a 3-byte filler
    // gives (32 + 2) / 3 = 11 characters, 33 bytes.
    const Bytes tail = Repeat(filler, (2 * kBlockBytes + filler.size() - 1) / filler.size());
    // The shift moves by one ASCII character of the encoding. A 3-byte UTF-8 filler gets shifts 0,
    // 1 and 2, reaching offsets 0, 3, 6..., then 1, 4, 7..., then 2, 5, 8... In UTF-16 the step is
    // 2, so the special starts on even offsets and stays aligned to units.
    for (size_t shift = 0; shift < filler.size(); shift += ascii.size()) {
      for (size_t offset = shift; offset <= LastOffset(kind); offset += filler.size()) {
        Bytes before = Repeat(ascii, shift / ascii.size());
        // The offset starts at the shift and grows by whole fillers, so this division leaves no
        // remainder and the special begins exactly at the offset.
        Append(before, Repeat(filler, (offset - shift) / filler.size()));
        for (const Special& special : specials) {
          Bytes text = before;
          Append(text, special.bytes);
          // The sink sees the same buffer twice, and it grows between the calls, so a sink that
          // wants to keep the text must copy it.
          sink(text);
          Append(text, tail);
          sink(text);
        }
      }
    }
  }
}

std::vector<Special> MakeUtf8Specials() {
  std::vector<Special> specials;
  const auto add = [&](std::string name, const char* hex) {
    specials.push_back({std::move(name), Hex(hex)});
  };
  for (const uint32_t cp : kBoundaries) specials.push_back({CodePointName(cp), EncodeUtf8(cp)});
  add("surrogate U+D800", "ED A0 80");
  add("surrogate U+DBFF", "ED AF BF");
  add("surrogate U+DC00", "ED B0 80");
  add("surrogate U+DFFF", "ED BF BF");
  // Never well-formed, alone and with the continuations their form asks for.
  for (unsigned byte : {0xC0u, 0xC1u, 0xF5u, 0xF6u, 0xF7u, 0xF8u, 0xF9u, 0xFAu, 0xFBu, 0xFCu, 0xFDu,
                        0xFEu, 0xFFu}) {
    specials.push_back({"never well-formed", Bytes{static_cast<uint8_t>(byte)}});
  }
  // The last overlong form of each length and the first value past U+10FFFF:
  // a range check one off lets exactly these through.
  add("overlong", "C0 80");
  // These decode to the largest value that a shorter form already holds: C1 BF to U+007F, E0 9F BF
  // to U+07FF, F0 8F BF BF to U+FFFF.
  add("last overlong", "C1 BF");
  add("last overlong", "E0 9F BF");
  add("last overlong", "F0 8F BF BF");
  // Decodes to 0x110000, one past the last scalar value; only the second byte tells it from F4 8F,
  // which is allowed.
  add("first too large", "F4 90 80 80");
  add("too large", "F5 80 80 80");
  add("too large", "F7 BF BF BF");
  add("former 5-byte lead", "F8 88 80 80 80");
  add("former 6-byte lead", "FC 84 80 80 80 80");
  // Each lead class, first and last lead of it, with each class of second
  // byte: not a continuation (below and above), 80..8F, 90..9F, A0..BF.
  // The model tells which are well-formed.
  struct Lead {
    uint8_t byte;
    unsigned length;
  };
  constexpr Lead kLeads[] = {{0xC2, 2}, {0xDF, 2}, {0xE0, 3}, {0xE1, 3}, {0xEC, 3}, {0xED, 3},
                             {0xEE, 3}, {0xEF, 3}, {0xF0, 4}, {0xF1, 4}, {0xF3, 4}, {0xF4, 4}};
  for (const Lead& lead : kLeads) {
    for (unsigned second : {0x41u, 0x7Fu, 0x80u, 0x8Fu, 0x90u, 0x9Fu, 0xA0u, 0xBFu, 0xC0u}) {
      Bytes bytes = {lead.byte, static_cast<uint8_t>(second)};
      // Padding with 80, a valid continuation, leaves the second byte as the only possible fault:
      // E0 9F 80 is overlong, while E0 A0 80 is U+0800. Two-byte leads are already full length and
      // stay as they are.
      bytes.resize(lead.length, 0x80);
      specials.push_back({"lead and second byte", bytes});
    }
    // A well-formed start, then a bad byte in each later place.
    const Bytes good = lead.byte == 0xE0   ? Hex("E0 A0 80 80")
                       : lead.byte == 0xF0 ? Hex("F0 90 80 80")
                                           : Bytes{lead.byte, 0x80, 0x80, 0x80};
    // Starts at 2 because the loop above has covered the second byte, so two-byte leads add
    // nothing here. E0 and F0 have their own good starts because 80 directly after them would be
    // overlong and hide the later fault. The bad values 7F and C0 lie just outside the
    // continuation range 80..BF.
    for (unsigned place = 2; place < lead.length; ++place) {
      for (uint8_t bad : {uint8_t{0x7F}, uint8_t{0xC0}}) {
        Bytes bytes(good.begin(), good.begin() + lead.length);
        bytes[place] = bad;
        specials.push_back({"bad continuation", bytes});
      }
    }
    // Every cut-off: the lead and fewer than all of its continuations.
    for (unsigned kept = 1; kept < lead.length; ++kept) {
      // The lane loop uses each cut-off both at the end of the text and with filler behind it, so
      // the sequence is once truncated and once interrupted by another character.
      specials.push_back({"cut off", Bytes(good.begin(), good.begin() + kept)});
    }
  }
  // Cut-offs whose first bytes already rule them out, still judged by the
  // lead's length.
  for (const char* hex : {"E0 80", "E0 9F", "ED A0", "ED BF", "F0 80", "F0 8F", "F0 8F BF", "F4 90",
                          "F4 BF BF", "C0", "F5 80"}) {
    add("cut off, ill-formed start", hex);
  }
  for (const char* hex : {"80", "8F", "90", "9F", "A0", "BF", "80 80"}) {
    add("stray continuation", hex);
  }
  for (const char* hex :
       {"C2 80 80", "DF BF BF", "E0 A0 80 80", "EF BF BF BF", "F0 90 80 80 80", "F4 8F BF BF BF"}) {
    add("surplus continuation", hex);
  }
  return specials;
}

std::vector<Special> MakeUtf16BESpecials() {
  std::vector<Special> specials;
  const auto add = [&](std::string name, const char* hex) {
    specials.push_back({std::move(name), Hex(hex)});
  };
  for (const uint32_t cp : kBoundaries) specials.push_back({CodePointName(cp), EncodeUtf16BE(cp)});
  // Written as literal bytes, so these pairs do not depend on the encoder that produced the
  // entries above.
  add("pair U+10000 written D800 DC00", "D8 00 DC 00");
  add("pair D800 DFFF", "D8 00 DF FF");
  add("pair DBFF DC00", "DB FF DC 00");
  for (const char* hex : {"D8 00", "DB FF", "DC 00", "DF FF"}) add("lone surrogate", hex);
  for (const char* hex : {"D8 00 D8 00", "DB FF DB FF", "D8 00 DB FF", "DC 00 D8 00", "DF FF DB FF",
                          "DC 00 DC 00", "DF FF DF FF"}) {
    add("surrogates out of order", hex);
  }
  // The second unit is never a low surrogate, so only the high half is ill-formed and the unit
  // after it is a character of its own. D7FF and E000 are the nearest units outside the surrogate
  // range.
  for (const char* hex : {"D8 00 00 00", "D8 00 00 7F", "DB FF 00 80", "D8 00 07 FF", "DB FF 08 00",
                          "D8 00 D7 FF", "DB FF E0 00", "D8 00 FF FF", "DB FF FE FF"}) {
    add("high surrogate before a unit", hex);
  }
  // Each of these has an odd length, so filler behind it is read one byte out of step: 00 before
  // 00 61 00 61 reads as 0000, 6100 and a leftover 61.
  for (const char* hex : {"00", "7F", "D8", "DC", "D8 00 DC", "DB FF DF"}) add("cut off", hex);
  return specials;
}

// The classes of scalar values the encodings and their leads tell apart;
// for UTF-16 the surrogate halves join them, alone.
struct Class {
  uint32_t first;
  // Inclusive, which is why the span computed in DrawFromClass adds one.
  uint32_t last;
};
constexpr Class kScalarClasses[] = {
    {0x0000, 0x007F},   {0x0080, 0x00FF},     {0x0100, 0x07FF}, {0x0800, 0x0FFF},
    {0x1000, 0xCFFF},   {0xD000, 0xD7FF},     {0xE000, 0xFFFF}, {0x10000, 0x3FFFF},
    {0x40000, 0xFFFFF}, {0x100000, 0x10FFFF},
};

uint32_t DrawFromClass(std::mt19937& random) {
  // Classes are equally likely whatever their size, so the 128 values of 0080..00FF come up as
  // often as the whole of 40000..FFFFF.
  const Class& c = kScalarClasses[random() % std::size(kScalarClasses)];
  const uint32_t span = c.last - c.first + 1;
  // Four of the six outcomes pick the two values at either edge, the other two any value of the
  // class. The smallest class has 128 values, so first + 1 and last - 1 stay inside it.
  switch (random() % 6) {
    case 0:
      return c.first;
    case 1:
      return c.first + 1;
    case 2:
      return c.last - 1;
    case 3:
      return c.last;
    default:
      return c.first + static_cast<uint32_t>(random() % span);
  }
}

void ForEachRandomText(uint32_t seed, size_t count, Bytes (*encode)(uint32_t),
                       std::span<const Special> specials, const TextSink& sink) {
  std::mt19937 random(seed);
  for (size_t n = 0; n < count; ++n) {
    // A target of 16 to 83 bytes. The text is built from whole pieces and may run past it.
    const size_t length = kBlockBytes * (1 + random() % 5) + random() % 4;
    bool withSpecial = random() % 4 == 0;
    const size_t specialAt = random() % length;
    Bytes text;
    while (text.size() < length) {
      // The special goes in at the first character boundary at or after specialAt: with specialAt
      // 5 and characters of 4 and 3 bytes, at offset 7. A character is appended after it in the
      // same round, so a special never ends the text.
      if (withSpecial && text.size() >= specialAt) {
        // The table must not be empty, as its size is the divisor.
        Append(text, specials[random() % specials.size()].bytes);
        withSpecial = false;
      }
      Append(text, encode(DrawFromClass(random)));
    }
    sink(text);
  }
}

}  // namespace

std::span<const uint32_t> BoundaryCharacters() { return kBoundaries; }

const std::vector<Special>& Utf8Specials() {
  // Built on the first call and kept for the rest of the run, so callers may hold the reference or
  // a span over it.
  static const std::vector<Special> kSpecials = MakeUtf8Specials();
  return kSpecials;
}

const std::vector<Special>& Utf16BESpecials() {
  static const std::vector<Special> kSpecials = MakeUtf16BESpecials();
  return kSpecials;
}

std::string Name(FillerKind kind) {
  switch (kind) {
    case FillerKind::Ascii:
      return "Ascii";
    case FillerKind::TwoByte:
      return "TwoByte";
    case FillerKind::ThreeByte:
      return "ThreeByte";
    default:
      return "Pairs";
  }
}

// GoogleTest finds this by argument-dependent lookup to print parameters, so it has to stay in the
// namespace of FillerKind.
void PrintTo(FillerKind kind, std::ostream* os) { *os << Name(kind); }

void ForEachUtf8LaneText(FillerKind kind, std::span<const Special> specials, const TextSink& sink) {
  // The ASCII piece also sets the step of the shifts: one byte here, one two-byte unit for UTF-16.
  ForEachLaneText(kind, specials, Bytes{0x41}, EncodeUtf8, sink);
}

void ForEachUtf16BELaneText(FillerKind kind, std::span<const Special> specials,
                            const TextSink& sink) {
  ForEachLaneText(kind, specials, Bytes{0x00, 0x41}, EncodeUtf16BE, sink);
}

Bytes UniformUtf8(uint32_t cp, unsigned blocks) {
  const Bytes character = EncodeUtf8(cp);
  // The blocks count must be at least 1, since 0 - 1 wraps to a huge length. The growing lead
  // moves the characters against the block edges: U+4E2D with 2 blocks gives 1 ASCII byte, 11
  // characters (33 bytes) and 3 ASCII bytes, 37 in all.
  Bytes text(blocks - 1, 0x41);
  Append(text, Repeat(character, (blocks * kBlockBytes + character.size() - 1) / character.size()));
  Append(text, Bytes(3, 0x41));
  return text;
}

Bytes UniformUtf16BE(uint16_t unit, unsigned blocks) {
  const Bytes ascii = {0x00, 0x41};
  Bytes text = Repeat(ascii, blocks - 1);
  // The unit is split by hand, high byte first, and not passed through the encoder, so surrogate
  // values can be repeated as they are. Each block takes 8 units.
  Append(text, Repeat(Bytes{static_cast<uint8_t>(unit >> 8), static_cast<uint8_t>(unit)},
                      blocks * kBlockBytes / 2));
  Append(text, Repeat(ascii, 3));
  return text;
}

namespace {
void ForEachPairText(Bytes (*encode)(uint32_t), const Bytes& ascii, std::span<const Bytes> extra,
                     const TextSink& sink) {
  std::vector<Bytes> pieces;
  for (const uint32_t cp : kBoundaries) pieces.push_back(encode(cp));
  pieces.insert(pieces.end(), extra.begin(), extra.end());
  // Ordered pairs, including a piece with itself. With the lone surrogates among the pieces, D800
  // then DC00 forms valid pairs, while DC00 then D800 starts with a stray low half, pairs up
  // across the repeats and ends on a lone high half.
  for (const Bytes& a : pieces) {
    for (const Bytes& b : pieces) {
      for (size_t shift = 0; shift < 4; ++shift) {
        Bytes text = Repeat(ascii, shift);
        // Only whole a-b rounds are added, so the fill may pass three blocks: 3 and 4 bytes make 7
        // rounds, 49 bytes.
        while (text.size() < shift * ascii.size() + 3 * kBlockBytes) {
          Append(text, a);
          Append(text, b);
        }
        sink(text);
      }
    }
  }
}
}  // namespace

void ForEachUtf8PairText(const TextSink& sink) {
  ForEachPairText(EncodeUtf8, Bytes{0x41}, {}, sink);
}

void ForEachUtf16BEPairText(const TextSink& sink) {
  // Passed as extra pieces because the boundary table holds no surrogates; the UTF-8 sweep passes
  // none.
  const Bytes lone[] = {Hex("D8 00"), Hex("DB FF"), Hex("DC 00"), Hex("DF FF")};
  ForEachPairText(EncodeUtf16BE, Bytes{0x00, 0x41}, lone, sink);
}

void ForEachRandomUtf8Text(uint32_t seed, size_t count, const TextSink& sink) {
  ForEachRandomText(seed, count, EncodeUtf8, Utf8Specials(), sink);
}

void ForEachRandomUtf16BEText(uint32_t seed, size_t count, const TextSink& sink) {
  ForEachRandomText(seed, count, EncodeUtf16BE, Utf16BESpecials(), sink);
}

}  // namespace pelkam::verify
