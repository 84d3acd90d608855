// SPDX-License-Identifier: MIT
// Texts for the split and bounds checks: the shared test files, and random
// mixes of every kind of character with an error placed at every offset.
#ifndef PELKAM_TESTS_VERIFY_TEXTS_H
#define PELKAM_TESTS_VERIFY_TEXTS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bytes.h"

namespace pelkam::verify {

// The public test data folder, or nothing when it is not there.
std::optional<std::string> TestDataDir();

// The file's bytes; throws std::runtime_error naming the file.
test::Bytes ReadFile(const std::string& path);

// The lines of a text, without their line feeds.
std::vector<test::Bytes> Lines(const test::Bytes& text);

// Well-formed UTF-8 or UTF-16 text (UTF-16 big-endian) of `characters`
// random characters, drawn evenly from the kinds of character: ASCII, 2-,
// 3- and 4-byte UTF-8 (units and pairs in UTF-16), with U+FEFF, U+FFFE and
// the ends of each range among them.
test::Bytes RandomUtf8(uint32_t seed, size_t characters);
test::Bytes RandomUtf16BE(uint32_t seed, size_t characters);

// `text` with one of the ill-formed or cut-short sequences of its encoding
// inserted at every byte offset, cycling through the sequences.
std::vector<test::Bytes> WithUtf8ErrorAtEveryOffset(const test::Bytes& text);
std::vector<test::Bytes> WithUtf16BEErrorAtEveryOffset(const test::Bytes& text);

}  // namespace pelkam::verify

#endif  // PELKAM_TESTS_VERIFY_TEXTS_H
