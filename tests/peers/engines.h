// SPDX-License-Identifier: MIT
// One conversion, one call's worth, through our plug-ins and through two
// general-purpose converters (ICU with its stop callbacks, glibc iconv), all
// reported in the terms of our contract so that they can be compared.
#ifndef PELKAM_TESTS_PEERS_ENGINES_H
#define PELKAM_TESTS_PEERS_ENGINES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pelkam/charset.h"

namespace pelkam::peers {

using Bytes = std::vector<uint8_t>;

// The whole input converted; the input ends inside a character; or the
// character at `stop` is ill-formed.
enum class Verdict { Accept, Incomplete, IllFormed, Failed };

struct Answer {
  Verdict verdict = Verdict::Failed;
  size_t stop = 0;   // input bytes converted before the verdict
  Bytes output;      // what was written for them
  std::string note;  // for Failed: why the converter could not be asked
};

// "UTF-16BE", "UTF-16LE" or "UTF-16"; toUtf8 reads that charset, otherwise
// it is written from UTF-8.
struct Direction {
  std::string charset;
  bool toUtf8;
};

// One call with room for any output, as a host that holds the whole text.
Answer AskOurs(Pelkam_Charset_ConversionFunction* fn, const Bytes& input);

// ucnv_toUnicode / ucnv_fromUnicode with the STOP callbacks and flush set,
// the whole input in one go. The stop is the input cursor less the bytes
// that ICU holds as the offending sequence.
Answer AskIcu(const Direction& direction, const Bytes& input);

// iconv() over the whole input, then the flushing call. EILSEQ and EINVAL
// leave the input cursor at the start of the sequence they refuse.
Answer AskIconv(const Direction& direction, const Bytes& input);

std::string_view VerdictName(Verdict verdict);
std::string ToHex(const Bytes& bytes, size_t limit = 24);

}  // namespace pelkam::peers

#endif  // PELKAM_TESTS_PEERS_ENGINES_H
