# SPDX-License-Identifier: MIT
"""Branches and their outcomes as count_cycles.py recovers them from a trace."""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import count_cycles  # noqa: E402

NOP, RET, BLR_X4, BR_X3 = 0xD503201F, 0xD65F03C0, 0xD63F0080, 0xD61F0060


class Targets(unittest.TestCase):
    def test_every_conditional_form_and_nothing_else(self):
        pc = 0x10000
        cases = [  # encoding (llvm-mc), target or None
            (0x54FFFFC1, pc - 8),          # b.ne #-8
            (0xB4000080, pc + 16),         # cbz x0, #16
            (0x35800003, pc - 1048576),    # cbnz w3, #-1048576 (the farthest back)
            (0x371FFFE1, pc - 4),          # tbnz w1, #3, #-4
            (0xB643FFE9, pc + 32764),      # tbz x9, #40, #32764 (the farthest forward)
            (0x14000002, None),            # b #8
            (BR_X3, None), (BLR_X4, None), (RET, None), (NOP, None),
        ]
        for word, target in cases:
            with self.subTest(word=hex(word)):
                self.assertEqual(count_cycles.conditional_target(word, pc), target)
        self.assertTrue(count_cycles.is_indirect(BR_X3))
        self.assertFalse(count_cycles.is_indirect(RET))


class Recovery(unittest.TestCase):
    def test_outcomes_follow_the_next_block_and_the_call_is_cut_out(self):
        blocks = {
            0x1000: (BLR_X4,),            # the driver's call
            0x2000: (NOP, 0xB4000080),    # cbz x0, #16 at 0x2004: to 0x2014
            0x2008: (NOP, 0x54FFFFE1),    # b.ne #-4 at 0x200c: to 0x2008
            0x2010: (BR_X3,),
            0x2014: (RET,),
            0x1004: (NOP,),               # the driver again
        }
        order = [0x1000, 0x2000, 0x2008, 0x2008, 0x2010, 0x2014, 0x1004]
        call = count_cycles.Trace(blocks, order, "test")
        self.assertEqual(list(call.conditional), [0x2004 << 1, (0x200C << 1) | 1, 0x200C << 1])
        self.assertEqual(call.indirect, [(0x2010, 0x2014)])
        self.assertEqual(call.instructions(), 2 + 2 + 2 + 1 + 1)


if __name__ == "__main__":
    unittest.main()
