// SPDX-License-Identifier: MIT
#include "engines.h"

#include "ample_room.h"

#include <iconv.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace pelkam::peers {
namespace {

// Runs one whole input through our function, ICU or iconv and puts the outcome into the same
// terms: a verdict, the offset where conversion stopped and the bytes written. The Ask functions
// size their output with AmpleRoom and translate their engine's codes to a Verdict. ICU and iconv
// converters are opened afresh for each call, so no state passes from one input to the next. An
// Answer starts out as Failed, so an early return only has to add a note.
size_t AmpleRoom(const Bytes& input) { return test::AmpleRoom(input.size()); }

// Lets unique_ptr close the converter on each return path; it is not called for a null pointer.
struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// Returns null and fills `problem` on failure. ICU calls do nothing once the status holds an
// error, so the one check at the end covers the opening and both callbacks.
Converter OpenIcu(const char* name, std::string& problem) {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(name, &status));
  if (U_SUCCESS(status)) {
    // ICU's default callbacks substitute bad input and carry on; the stop callbacks make it report
    // an error instead.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                          &status);
  }
  if (U_FAILURE(status)) {
    problem = std::string("ICU cannot open ") + name + ": " + u_errorName(status);
    return nullptr;
  }
  return converter;
}

Verdict IcuVerdict(UErrorCode status) {
  if (U_SUCCESS(status)) return Verdict::Accept;
  if (status == U_TRUNCATED_CHAR_FOUND) return Verdict::Incomplete;
  if (status == U_ILLEGAL_CHAR_FOUND || status == U_INVALID_CHAR_FOUND) return Verdict::IllFormed;
  return Verdict::Failed;
}

}  // namespace

Answer AskOurs(Pelkam_Charset_ConversionFunction* fn, const Bytes& input) {
  Bytes out(AmpleRoom(input));
  const uint8_t* in = input.data();
  size_t left = input.size();
  uint8_t* dst = out.data();
  size_t room = out.size();
  // The call moves these copies, while input and out keep the starting points for the sums below.
  const int32_t result = fn(&in, &left, &dst, &room);
  Answer answer;
  answer.verdict = result == Pelkam_Charset_Complete   ? Verdict::Accept
                   : result == Pelkam_Charset_NeedMore ? Verdict::Incomplete
                   : result == Pelkam_Charset_Invalid  ? Verdict::IllFormed
                                                       : Verdict::Failed;
  answer.stop = input.size() - left;
  // The buffer is larger than needed; only the bytes before dst were written.
  answer.output.assign(out.data(), dst);
  if (answer.verdict == Verdict::Failed) answer.note = "result " + std::to_string(result);
  return answer;
}

// Two stages through UTF-16 in memory: the reading converter stops at the
// first bad input; the writing one then only sees well-formed text.
Answer AskIcu(const Direction& direction, const Bytes& input) {
  Answer answer;
  const char* from = direction.toUtf8 ? direction.charset.c_str() : "UTF-8";
  const char* to = direction.toUtf8 ? "UTF-8" : direction.charset.c_str();
  Converter reader = OpenIcu(from, answer.note);
  // A reader that failed leaves the writer null too, so one test covers both and the reader's note
  // survives.
  Converter writer = reader ? OpenIcu(to, answer.note) : nullptr;
  if (!writer) return answer;

  // Neither UTF-8 nor UTF-16 yields more than one unit per input byte; the extra one keeps the
  // buffer from being empty for empty input.
  std::vector<UChar> units(input.size() + 1);
  UChar* unitEnd = units.data();
  const char* src = reinterpret_cast<const char*>(input.data());
  UErrorCode status = U_ZERO_ERROR;
  // The flush flag says that no more input follows, so a cut-short character at the end is
  // reported as truncated instead of being held back silently.
  ucnv_toUnicode(reader.get(), &unitEnd, units.data() + units.size(), &src, src + input.size(),
                 nullptr, /*flush=*/true, &status);
  answer.verdict = IcuVerdict(status);
  answer.stop = src - reinterpret_cast<const char*>(input.data());
  if (answer.verdict != Verdict::Accept) {
    // ICU's cursor has already passed the bytes it refused. For 41 FF in UTF-8 it stands at 2 with
    // one byte held, so the stop becomes 1. heldCount goes in as the capacity and comes back as
    // the count.
    char held[32];
    int8_t heldCount = sizeof held;
    UErrorCode ignored = U_ZERO_ERROR;
    ucnv_getInvalidChars(reader.get(), held, &heldCount, &ignored);
    if (U_SUCCESS(ignored)) answer.stop -= static_cast<size_t>(heldCount);
    if (answer.verdict == Verdict::Failed) answer.note = u_errorName(status);
  }

  // Writing goes ahead after a refusal as well, so the output holds the text before the stop, as
  // our answer does.
  Bytes out(AmpleRoom(input));
  char* dst = reinterpret_cast<char*>(out.data());
  const UChar* unit = units.data();
  UErrorCode writeStatus = U_ZERO_ERROR;
  ucnv_fromUnicode(writer.get(), &dst, dst + out.size(), &unit, unitEnd, nullptr, true,
                   &writeStatus);
  // A failure here replaces the reading verdict, since the output can no longer be compared.
  if (U_FAILURE(writeStatus)) {
    answer.verdict = Verdict::Failed;
    answer.note = std::string("writing ") + to + ": " + u_errorName(writeStatus);
  }
  answer.output.assign(out.data(), reinterpret_cast<uint8_t*>(dst));
  return answer;
}

Answer AskIconv(const Direction& direction, const Bytes& input) {
  Answer answer;
  const char* from = direction.toUtf8 ? direction.charset.c_str() : "UTF-8";
  const char* to = direction.toUtf8 ? "UTF-8" : direction.charset.c_str();
  const iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    answer.note = std::string("iconv_open(") + to + ", " + from + ") failed";
    return answer;
  }
  Bytes out(AmpleRoom(input));
  // iconv's input is not const in its signature, but it is never written.
  char* src = reinterpret_cast<char*>(const_cast<uint8_t*>(input.data()));
  size_t left = input.size();
  char* dst = reinterpret_cast<char*>(out.data());
  size_t room = out.size();
  // Any other return value counts irreversible conversions and is not an error.
  if (iconv(cd, &src, &left, &dst, &room) == static_cast<size_t>(-1)) {
    // Saved at once, because later library calls may change errno.
    const int error = errno;
    answer.verdict = error == EILSEQ   ? Verdict::IllFormed
                     : error == EINVAL ? Verdict::Incomplete
                                       : Verdict::Failed;
    if (answer.verdict == Verdict::Failed) answer.note = "errno " + std::to_string(error);
  } else {
    // A null input asks iconv to write whatever closing sequence its state still calls for.
    iconv(cd, nullptr, nullptr, &dst, &room);
    answer.verdict = Verdict::Accept;
  }
  iconv_close(cd);
  answer.stop = input.size() - left;
  answer.output.assign(out.data(), reinterpret_cast<uint8_t*>(dst));
  return answer;
}

// Failed shares the final return with values outside the enum.
std::string_view VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::Accept:
      return "accept";
    case Verdict::Incomplete:
      return "incomplete";
    case Verdict::IllFormed:
      return "ill-formed";
    case Verdict::Failed:
      break;
  }
  return "failed";
}

// With a limit of 2, the bytes 41 42 43 give "41 42 ..."; no bytes at all give "-", the spelling
// ParseHex reads as empty.
std::string ToHex(const Bytes& bytes, size_t limit) {
  std::string text;
  for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
    if (i != 0) text += ' ';
    text += hex;
  }
  if (bytes.size() > limit) text += " ...";
  return text.empty() ? "-" : text;
}

}  // namespace pelkam::peers
