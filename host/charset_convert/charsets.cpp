// SPDX-License-Identifier: MIT
#include "charsets.h"

#include <cctype>
#include <string>

namespace pelkam::convert {

// Maps charsets to their names and back; ParseCharset compares against the names given here, so a
// new enumerator needs both a case in this switch and an entry in that function's list.
std::string_view CanonicalName(Charset charset) {
  switch (charset) {
    case Charset::kUtf8:
      return "UTF-8";
    case Charset::kUtf16:
      return "UTF-16";
    case Charset::kUtf16BE:
      return "UTF-16BE";
    case Charset::kUtf16LE:
      return "UTF-16LE";
  }
  return "?";
}

namespace {

std::string Folded(std::string_view name) {
  std::string folded;
  for (const char c : name) {
    if (c == '-' || c == '_') continue;
    folded += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return folded;
}

}  // namespace

std::optional<Charset> ParseCharset(std::string_view name) {
  const std::string folded = Folded(name);
  for (const Charset charset :
       {Charset::kUtf8, Charset::kUtf16, Charset::kUtf16BE, Charset::kUtf16LE}) {
    // Both sides are folded and compared whole: "utf_16-le" becomes "UTF16LE" and matches, while
    // "utf16l" matches nothing.
    if (folded == Folded(CanonicalName(charset))) return charset;
  }
  return std::nullopt;
}

}  // namespace pelkam::convert
