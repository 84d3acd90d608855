// SPDX-License-Identifier: MIT
#include "peers.h"

#include <iconv.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>
#include <unistr.h>
#include <utf8.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace pelkam::bench {
namespace {

// A conversion in the machine's byte order; the wrapper below adapts it to
// the big-endian directions.
using NativeFunction = Outcome (*)(bool fromUtf8, std::span<const uint8_t> input,
                                   std::span<uint8_t> output);

// Picks one of three wrappers. A little-endian direction calls `native` as it is; the two
// big-endian ones add a SwapUnits pass inside the returned function, so that a timing of the
// converter includes it.
Converter NativeOrder(std::string name, Direction direction, NativeFunction native) {
  bool fromUtf8 = FromUtf8(direction);
  if (!BigEndian(direction)) {
    return {std::move(name),
            [native, fromUtf8](auto in, auto out) { return native(fromUtf8, in, out); }};
  }
  // The output is swapped where it lies: SwapUnits gets one pointer as source and target and must
  // work in place. For U+20AC, `native` writes AC 20 and the pass leaves 20 AC.
  if (fromUtf8) {
    return {std::move(name), [native](auto in, auto out) {
              Outcome outcome = native(true, in, out);
              SwapUnits(out.data(), out.data(), outcome.written);
              return outcome;
            }};
  }
  // The input is read-only, so its swapped form needs a buffer. It is kept between calls, and
  // resize allocates only when an input exceeds the capacity reached so far. Copies of the
  // returned function share it, so their calls must not overlap.
  auto swapped = std::make_shared<std::vector<uint8_t>>();
  return {std::move(name), [native, swapped](auto in, auto out) {
            swapped->resize(in.size());
            SwapUnits(in.data(), swapped->data(), in.size());
            return native(false, *swapped, out);
          }};
}

// ICU counts in int32_t, so the size of each span must fit that type. The UTF-16 side is counted
// in units, the UTF-8 side in bytes.
Outcome IcuStrings(bool fromUtf8, std::span<const uint8_t> input, std::span<uint8_t> output) {
  UErrorCode error = U_ZERO_ERROR;
  int32_t length = 0;
  Outcome outcome;
  if (fromUtf8) {
    u_strFromUTF8(reinterpret_cast<UChar*>(output.data()), static_cast<int32_t>(output.size() / 2),
                  &length, reinterpret_cast<const char*>(input.data()),
                  static_cast<int32_t>(input.size()), &error);
    // ICU reports units, the outcome bytes: five ASCII letters give a length of 5 and 10 bytes
    // written.
    outcome.written = static_cast<size_t>(length) * 2;
  } else {
    u_strToUTF8(reinterpret_cast<char*>(output.data()), static_cast<int32_t>(output.size()),
                &length, reinterpret_cast<const UChar*>(input.data()),
                static_cast<int32_t>(input.size() / 2), &error);
    outcome.written = static_cast<size_t>(length);
  }
  // Warnings are negative codes that U_FAILURE lets pass, among them the one for output that
  // leaves no space for a terminating NUL.
  if (U_FAILURE(error) != 0) outcome.error = u_errorName(error);
  return outcome;
}

// The checked utf8cpp calls throw on malformed input, which becomes an error outcome here. Neither
// call is told where the output ends, so the caller must give room for the whole result.
Outcome Utf8Cpp(bool fromUtf8, std::span<const uint8_t> input, std::span<uint8_t> output) {
  try {
    if (fromUtf8) {
      auto* begin = reinterpret_cast<char16_t*>(output.data());
      char16_t* end = utf8::utf8to16(input.begin(), input.end(), begin);
      return {static_cast<size_t>(end - begin) * 2, {}};
    }
    auto* units = reinterpret_cast<const char16_t*>(input.data());
    uint8_t* end = utf8::utf16to8(units, units + input.size() / 2, output.data());
    return {static_cast<size_t>(end - output.data()), {}};
  } catch (const std::exception& e) {
    return {0, e.what()};
  }
}

// `length` goes in as the room and comes back as the length of the result, in units of the target
// encoding. libunistring returns the given buffer if the result fits, a malloc'd one if not, and
// null with errno set on failure.
Outcome Unistring(bool fromUtf8, std::span<const uint8_t> input, std::span<uint8_t> output) {
  Outcome outcome;
  void* result = nullptr;
  void* room = output.data();
  size_t length = 0;
  if (fromUtf8) {
    length = output.size() / 2;
    result = u8_to_u16(input.data(), input.size(), static_cast<uint16_t*>(room), &length);
    outcome.written = length * 2;
  } else {
    length = output.size();
    result = u16_to_u8(reinterpret_cast<const uint16_t*>(input.data()), input.size() / 2,
                       static_cast<uint8_t*>(room), &length);
    outcome.written = length;
  }
  if (result == nullptr) {
    outcome = {0, std::strerror(errno)};
  } else if (result != room) {
    std::free(result);  // it did not fit, which the ample room rules out
    outcome = {0, "result did not fit in the room given"};
  }
  return outcome;
}

std::string IconvName(Direction direction) { return std::string(Utf16Charset(direction)); }

// One iconv descriptor per converter; `chunk` 0 gives all the room at once.
class Iconv {
 public:
  // A name iconv does not know makes this throw. The destructor does not run for a constructor
  // that threw, so iconv_close never sees the failed descriptor.
  Iconv(const std::string& to, const std::string& from)
      : cd_(iconv_open(to.c_str(), from.c_str())) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's way of failing
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error("iconv_open(" + to + ", " + from + "): " + std::strerror(errno));
    }
  }
  // The destructor closes the descriptor, so a copy would close it a second time.
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  ~Iconv() { iconv_close(cd_); }

  Outcome Convert(std::span<const uint8_t> input, std::span<uint8_t> output, size_t chunk) {
    // All-null arguments put the descriptor back in its initial state, so nothing of an earlier
    // call, perhaps one that stopped on an error, reaches this one.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // iconv's signature wants a non-const pointer, though it only reads the input.
    auto* in = reinterpret_cast<char*>(const_cast<uint8_t*>(input.data()));
    size_t inLeft = input.size();
    auto* begin = reinterpret_cast<char*>(output.data());
    char* out = begin;
    char* end = begin + output.size();
    for (;;) {
      // With a chunk of 65,536 and 150,000 bytes of output, the first call is offered 65,536
      // bytes; later ones get the same or whatever is left, if less.
      size_t outLeft = chunk == 0 ? end - out : std::min<size_t>(chunk, end - out);
      if (iconv(cd_, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1)) break;
      // E2BIG says that this call's room is used up. iconv has moved `in`, `inLeft` and `out` past
      // what it converted, so the next call resumes there.
      if (errno == E2BIG && chunk != 0 && out < end) continue;
      return {static_cast<size_t>(out - begin), std::string(std::strerror(errno)) +
                                                    " at input byte " +
                                                    std::to_string(input.size() - inLeft)};
    }
    size_t outLeft = end - out;
    // A null input with a real output asks for any closing shift sequence. It moves `out`, so the
    // count below must come after it.
    iconv(cd_, nullptr, nullptr, &out, &outLeft);
    return {static_cast<size_t>(out - begin), {}};
  }

 private:
  iconv_t cd_;
};

// ICU's general path: two converters around a UTF-16 pivot, errors stopping
// the conversion rather than substituting.
class IcuConverters {
 public:
  IcuConverters(const char* to, const char* from) : to_(Open(to)), from_(Open(from)) {}
  IcuConverters(const IcuConverters&) = delete;
  IcuConverters& operator=(const IcuConverters&) = delete;
  ~IcuConverters() {
    ucnv_close(to_);
    ucnv_close(from_);
  }

  Outcome Convert(std::span<const uint8_t> input, std::span<uint8_t> output, size_t chunk) {
    auto* source = reinterpret_cast<const char*>(input.data());
    const char* sourceLimit = source + input.size();
    auto* begin = reinterpret_cast<char*>(output.data());
    char* target = begin;
    char* end = begin + output.size();
    // Both pointers at the start mean an empty pivot. They live outside the loop because units
    // decoded but not yet written wait between them for the next call.
    UChar* pivotSource = pivot_;
    UChar* pivotTarget = pivot_;
    UBool reset = 1;
    for (;;) {
      char* targetLimit = chunk == 0 ? end : target + std::min<size_t>(chunk, end - target);
      // Set afresh for each call: ICU functions return at once when handed a code that already
      // reports failure.
      UErrorCode error = U_ZERO_ERROR;
      // `reset` is 1 for the first call only; a later reset would drop the state that the resumed
      // conversion needs. Flush is set throughout since the whole input is in view, so a character
      // cut off at its end is an error and not a wait for more.
      ucnv_convertEx(to_, from_, &target, targetLimit, &source, sourceLimit, pivot_, &pivotSource,
                     &pivotTarget, pivot_ + kPivotUnits, reset, /*flush=*/1, &error);
      reset = 0;
      if (error == U_BUFFER_OVERFLOW_ERROR && chunk != 0 && target < end) continue;
      if (U_FAILURE(error) != 0) {
        // The position is how far the source has been read, which can be ahead of the output by
        // what the pivot holds.
        return {static_cast<size_t>(target - begin),
                std::string(u_errorName(error)) + " at input byte " +
                    std::to_string(source - reinterpret_cast<const char*>(input.data()))};
      }
      return {static_cast<size_t>(target - begin), {}};
    }
  }

 private:
  static constexpr int kPivotUnits = 1024;  // what ucnv_convert() itself uses

  static UConverter* Open(const char* name) {
    UErrorCode error = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name, &error);
    if (U_FAILURE(error) != 0) {
      throw std::runtime_error(std::string("ucnv_open(") + name + "): " + u_errorName(error));
    }
    // ICU's default callbacks substitute for bad input. Both calls share `error`, and the second
    // does nothing if the first failed, so one check covers them.
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
    ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
    if (U_FAILURE(error) != 0) {
      throw std::runtime_error(std::string("ucnv callbacks: ") + u_errorName(error));
    }
    return converter;
  }

  // `from_` decodes the input into the pivot and `to_` encodes the pivot into the output. Both are
  // owned here and closed by the destructor.
  UConverter* to_;
  UConverter* from_;
  UChar pivot_[kPivotUnits] = {};
};

}  // namespace

std::vector<Converter> PeerConverters(Direction direction) {
  std::string utf16 = IconvName(direction);
  std::string to = FromUtf8(direction) ? utf16 : "UTF-8";
  std::string from = FromUtf8(direction) ? "UTF-8" : utf16;
  // The whole-room and 64k entries share one object, kept alive by their lambdas. Each Convert
  // starts by resetting its state, so they may run in turn but not at the same time.
  auto icu = std::make_shared<IcuConverters>(to.c_str(), from.c_str());
  auto iconv = std::make_shared<Iconv>(to, from);

  std::vector<Converter> peers;
  peers.push_back(NativeOrder("icu-ustr", direction, IcuStrings));
  peers.push_back({"icu-ucnv", [icu](auto in, auto out) { return icu->Convert(in, out, 0); }});
  peers.push_back(
      {"icu-ucnv-64k", [icu](auto in, auto out) { return icu->Convert(in, out, kChunkBytes); }});
  peers.push_back({"iconv", [iconv](auto in, auto out) { return iconv->Convert(in, out, 0); }});
  peers.push_back(
      {"iconv-64k", [iconv](auto in, auto out) { return iconv->Convert(in, out, kChunkBytes); }});
  peers.push_back(NativeOrder("utf8cpp", direction, Utf8Cpp));
  peers.push_back(NativeOrder("unistring", direction, Unistring));
  peers.push_back({"memcpy",
                   [](auto in, auto out) {
                     std::memcpy(out.data(), in.data(), in.size());
                     return Outcome{in.size(), {}};
                   },
                   false});
  return peers;
}

}  // namespace pelkam::bench
