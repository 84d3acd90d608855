// SPDX-License-Identifier: MIT
/* How a host drives a plug-in: convert a UTF-8 file to UTF-16BE through
 * charset_utf_16be.so with small fixed buffers, resuming after NeedMore and
 * stopping at Invalid.
 *
 *   host_loop PATH/charset_utf_16be.so INPUT OUTPUT
 */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "pelkam/charset.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s PLUGIN INPUT OUTPUT\n", argv[0]);
    return 2;
  }
  void* plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  Pelkam_Charset_ConversionFunction* fromUtf8 =
      plugin ? (Pelkam_Charset_ConversionFunction*)dlsym(plugin, "Pelkam_Charset_UTF_16BE_FromUTF8")
             : NULL;
  if (fromUtf8 == NULL) {
    fprintf(stderr, "%s: %s\n", argv[1], dlerror());
    return 3;
  }
  FILE* in = fopen(argv[2], "rb");
  FILE* out = fopen(argv[3], "wb");
  if (in == NULL || out == NULL) {
    perror(in == NULL ? argv[2] : argv[3]);
    return 4;
  }

  uint8_t input[256];
  uint8_t output[64];
  size_t kept = 0; /* unconverted bytes at the front of input */
  long offset = 0; /* file offset of input[0] */
  int status = 0;
  for (;;) {
    size_t got = fread(input + kept, 1, sizeof input - kept, in);
    const uint8_t* cursor = input;
    size_t left = kept + got;
    int32_t result;
    size_t wrote;
    do { /* a NeedMore that wrote something had a full output: drain it */
      uint8_t* o = output;
      size_t room = sizeof output;
      result = fromUtf8(&cursor, &left, &o, &room);
      wrote = (size_t)(o - output);
      fwrite(output, 1, wrote, out);
    } while (result == Pelkam_Charset_NeedMore && wrote != 0);
    if (result == Pelkam_Charset_Invalid) {
      fprintf(stderr, "%s: ill-formed UTF-8 at byte %ld\n", argv[2], offset + (cursor - input));
      status = 1;
      break;
    }
    if (got == 0) { /* end of input: anything left is a cut-off character */
      if (left != 0) {
        fprintf(stderr, "%s: incomplete character at byte %ld\n", argv[2],
                offset + (cursor - input));
        status = 1;
      }
      break;
    }
    /* NeedMore (the character at the cursor is cut off, or the output is
     * full) or Complete: keep the rest and read on. */
    offset += cursor - input;
    memmove(input, cursor, left);
    kept = left;
  }
  if (fclose(out) != 0) status = 5;
  fclose(in);
  dlclose(plugin);
  return status;
}
