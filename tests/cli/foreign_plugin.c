// SPDX-License-Identifier: MIT
/* A shared object built for the other machine (aarch64 beside an x86_64
   program, x86_64 beside an aarch64 one): the loader rejects it for its
   machine alone, which is what the message must say. */
int pelkam_foreign_plugin(void) { return 0; }
