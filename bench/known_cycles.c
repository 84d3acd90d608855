// SPDX-License-Identifier: MIT
/* A call of known cost for count_cycles.py's check of its method: 100 turns
 * of four dependent register adds beside the loop's own sub and branch,
 * called between the trace markers. LLVM 16's models take 4 cycles a turn
 * on cortex-a57 and exynos-m5 (the add chain), 6 on the in-order cortex-a55
 * and 8 on neoverse-n2 (which charges a plain add like a shifted one). */
__asm__(
    ".global _start\n"
    "_start:\n"
    "  mov x2, #3\n"
    "  bl pelkam_trace_begin\n"
    "  bl known_loop\n"
    "  bl pelkam_trace_end\n"
    "  mov x0, #0\n"
    "  mov x8, #93\n" /* exit */
    "  svc #0\n"
    "known_loop:\n"
    "  mov x1, #100\n"
    "1:\n"
    "  add x0, x0, x2\n"
    "  add x0, x0, x2\n"
    "  add x0, x0, x2\n"
    "  add x0, x0, x2\n"
    "  sub x1, x1, #1\n"
    "  cbnz x1, 1b\n"
    "  ret\n"
    /* Sized function symbols: qemu names a block only after one of those. */
    ".global pelkam_trace_begin\n"
    ".type pelkam_trace_begin, %function\n"
    "pelkam_trace_begin:\n"
    "  ret\n"
    ".size pelkam_trace_begin, 4\n"
    ".global pelkam_trace_end\n"
    ".type pelkam_trace_end, %function\n"
    "pelkam_trace_end:\n"
    "  ret\n"
    ".size pelkam_trace_end, 4\n");
