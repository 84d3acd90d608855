// SPDX-License-Identifier: MIT
/* Loads charset_utf_16be.so from the plug-in folder it was built with and
 * converts one character through it; prints the folder on success. */
#include <dlfcn.h>
#include <stdio.h>

#include <pelkam/charset.h>

int main(void) {
  const char* path = PLUGIN_DIR "/charset_utf_16be.so";
  void* plugin = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  Pelkam_Charset_ConversionFunction* fromUtf8 =
      plugin ? (Pelkam_Charset_ConversionFunction*)dlsym(plugin, "Pelkam_Charset_UTF_16BE_FromUTF8")
             : NULL;
  if (fromUtf8 == NULL) {
    fprintf(stderr, FOUND_BY ": %s\n", dlerror());
    return 1;
  }
  const uint8_t text[] = {0xC3, 0xA9}; /* U+00E9 */
  const uint8_t* input = text;
  size_t inputCount = sizeof text;
  uint8_t converted[4];
  uint8_t* output = converted;
  size_t outputCount = sizeof converted;
  const int32_t result = fromUtf8(&input, &inputCount, &output, &outputCount);
  if (result != Pelkam_Charset_Complete || output - converted != 2 || converted[0] != 0x00 ||
      converted[1] != 0xE9) {
    fprintf(stderr, FOUND_BY ": %s converted U+00E9 wrongly (result %d)\n", path, (int)result);
    return 1;
  }
  dlclose(plugin);
  printf(FOUND_BY ": %s\n", PLUGIN_DIR);
  return 0;
}
