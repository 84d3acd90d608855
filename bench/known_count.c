// SPDX-License-Identifier: MIT
/* A program of exactly 204 executed instructions: count_instructions.py runs
 * it first to prove that qemu logs one line per instruction. */
__asm__(
    ".global _start\n"
    "_start:\n"
    "  mov x1, #100\n"
    "1:\n"
    "  sub x1, x1, #1\n" /* 100 times */
    "  cbnz x1, 1b\n"    /* 100 times */
    "  mov x0, #0\n"
    "  mov x8, #93\n" /* exit */
    "  svc #0\n");
