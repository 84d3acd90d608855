// SPDX-License-Identifier: MIT
/*
 * The contract shared by the charset host and the UTF-16 plug-ins.
 *
 * Every export is a conversion function: it converts whole characters from
 * *input (covering *inputCount bytes) into *output (with *outputCount bytes
 * of room), moves all four variables past what it converted and returns one
 * of the three results below. The caller owns the buffers and the variables;
 * a plug-in keeps no state between calls.
 */
#ifndef PELKAM_CHARSET_H
#define PELKAM_CHARSET_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum Pelkam_Charset_Result {
  /* Every input byte was converted: the input count is 0. */
  Pelkam_Charset_Complete = 0,
  /* The next character is not whole in the input, or does not fit in the
   * room left. The cursors stand at its first byte; call again once more
   * input or more room is there. */
  Pelkam_Charset_NeedMore = -1,
  /* The next character is ill-formed. The cursors stand at its first byte. */
  Pelkam_Charset_Invalid = -2
};

typedef int32_t Pelkam_Charset_ConversionFunction(const uint8_t** input, size_t* inputCount,
                                                  uint8_t** output, size_t* outputCount);

/* Only the plug-ins themselves define the exports; a host includes this
 * header for the declarations and normally resolves them with dlsym. */
#if defined(PELKAM_CHARSET_BUILDING_PLUGIN)
#define PELKAM_CHARSET_EXPORT __attribute__((visibility("default")))
#else
#define PELKAM_CHARSET_EXPORT
#endif

/* charset_utf_16be */
PELKAM_CHARSET_EXPORT Pelkam_Charset_ConversionFunction Pelkam_Charset_UTF_16BE_ToUTF8;
PELKAM_CHARSET_EXPORT Pelkam_Charset_ConversionFunction Pelkam_Charset_UTF_16BE_FromUTF8;
/* charset_utf_16le */
PELKAM_CHARSET_EXPORT Pelkam_Charset_ConversionFunction Pelkam_Charset_UTF_16LE_ToUTF8;
PELKAM_CHARSET_EXPORT Pelkam_Charset_ConversionFunction Pelkam_Charset_UTF_16LE_FromUTF8;
/* charset_utf_16: reading honours a leading byte-order mark (little-endian
 * without one); writing is little-endian, each call's output led by FF FE. */
PELKAM_CHARSET_EXPORT Pelkam_Charset_ConversionFunction Pelkam_Charset_UTF_16_ToUTF8;
PELKAM_CHARSET_EXPORT Pelkam_Charset_ConversionFunction Pelkam_Charset_UTF_16_FromUTF8;

#ifdef __cplusplus
}
#endif

#endif /* PELKAM_CHARSET_H */
