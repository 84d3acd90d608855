// SPDX-License-Identifier: MIT
#include "quoting.h"

#include <cstdint>
#include <cstdio>

namespace pelkam::convert {

namespace {

// Characters a shell would read as something else; ':' as well, since a
// message separates the name from what follows with one.
constexpr std::string_view kSpecial = " !\"$&'()*;<>?[\\^`|=:";
constexpr std::string_view kSpecialInDoubleQuotes = "\"$`\\!";

// The length of the well-formed UTF-8 character at `at`, or 0 for a byte
// that starts none (or a control character, which is spelled out too).
size_t PrintableLength(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  if (lead < 0x20 || lead == 0x7F) return 0;
  if (lead < 0x80) return 1;
  size_t length = 0;
  uint32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    value = value << 6 | (byte(at + i) & 0x3F);
  }
  constexpr uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kShortest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  // C1 controls are as invisible as C0 ones.
  if (value < 0xA0) return 0;
  return length;
}

std::string Escape(uint8_t byte) {
  switch (byte) {
    case '\a':
      return "\\a";
    case '\b':
      return "\\b";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\v':
      return "\\v";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    default: {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", byte);
      return octal;
    }
  }
}

}  // namespace

std::string QuotedName(std::string_view name) {
  bool special = name.empty() || name[0] == '~' || name[0] == '#';
  bool unprintable = false;
  bool apostrophe = false;
  bool doubleQuoteSpecial = false;
  for (size_t at = 0; at < name.size();) {
    const size_t length = PrintableLength(name, at);
    if (length == 0) {
      unprintable = true;
      ++at;
      continue;
    }
    if (length == 1) {
      special = special || kSpecial.find(name[at]) != std::string_view::npos;
      apostrophe = apostrophe || name[at] == '\'';
      doubleQuoteSpecial =
          doubleQuoteSpecial || kSpecialInDoubleQuotes.find(name[at]) != std::string_view::npos;
    }
    at += length;
  }
  if (!special && !unprintable) return std::string(name);
  if (!unprintable && apostrophe && !doubleQuoteSpecial) return "\"" + std::string(name) + "\"";

  // Single quotes, left for $'...' around each run of what cannot be shown.
  std::string quoted = "'";
  bool open = true;
  for (size_t at = 0; at < name.size();) {
    const size_t length = PrintableLength(name, at);
    if (length == 0) {
      quoted += open ? "'$'" : "$'";
      while (at < name.size() && PrintableLength(name, at) == 0) {
        quoted += Escape(static_cast<uint8_t>(name[at++]));
      }
      quoted += "'";
      open = false;
      continue;
    }
    if (name[at] == '\'') {
      quoted += open ? "'\\'" : "\\'";
      open = false;
    } else {
      if (!open) quoted += "'";
      open = true;
      quoted.append(name.substr(at, length));
    }
    at += length;
  }
  if (open) quoted += "'";
  return quoted;
}

}  // namespace pelkam::convert
