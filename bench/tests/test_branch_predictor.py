# SPDX-License-Identifier: MIT
"""The predictor models learn what a real predictor learns and nothing more."""

import random
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import branch_predictor as bp  # noqa: E402

KINDS_AND_SIZES = [(kind, size) for kind in ("gshare", "tage") for size in ("small", "default", "large")]


def stream(pc, outcomes):
    return [(pc << 1) | taken for taken in outcomes]


def misses_after_training(kind, size, events):
    return bp.trained_misses(kind, size, events, events)


class Learning(unittest.TestCase):
    def test_loop_branch_is_learnt(self):
        # A loop's back edge taken 99 times out of 100, over and over.
        events = stream(0x4000, ([1] * 99 + [0]) * 20)
        for kind, size in KINDS_AND_SIZES:
            with self.subTest(kind=kind, size=size):
                misses = misses_after_training(kind, size, events)
                self.assertLessEqual(misses, 20 + 2)  # at most the exits

    def test_a_period_is_learnt_within_the_history_and_not_beyond(self):
        # One outcome in `period` differs: a bimodal counter misses it every time,
        # a history that spans the period sees it coming. gshare's 14 outcomes
        # span 3 and 7, not 40; TAGE's 300 span all three.
        def periodic(period):
            return stream(0x8000, ([1] * (period - 1) + [0]) * (4000 // period))
        for kind, periods in (("gshare", (3, 7)), ("tage", (3, 7, 40))):
            for period in periods:
                with self.subTest(kind=kind, period=period):
                    self.assertLess(misses_after_training(kind, "default", periodic(period)), 10)
        self.assertGreater(misses_after_training("gshare", "default", periodic(40)), 50)

    def test_random_outcomes_mispredict_about_half(self):
        # Trained on other random outcomes: nothing to learn, nothing memorised.
        rng = random.Random(7)
        training, measured = (stream(0x9000, [rng.getrandbits(1) for _ in range(4000)])
                              for _ in range(2))
        for kind, size in KINDS_AND_SIZES:
            with self.subTest(kind=kind, size=size):
                misses = bp.trained_misses(kind, size, training, measured)
                self.assertAlmostEqual(misses / 4000, 0.5, delta=0.05)

    def test_training_on_other_data_does_not_carry_its_pattern(self):
        # Trained on one period, measured on another: the second must be learnt
        # again, so a fresh regime costs more than a repeated one.
        first = stream(0xA000, [1, 1, 0] * 300)
        second = stream(0xA000, [1, 0, 0, 0, 1] * 180)
        fresh = bp.trained_misses("tage", "default", first, second)
        repeated = bp.trained_misses("tage", "default", second, second)
        self.assertGreater(fresh, repeated)
        self.assertLess(repeated, 5)

    def test_misses_are_counted_where_they_happen(self):
        # A loop branch beside a random one: the misses are nearly all the random one's.
        rng = random.Random(3)
        events = [e for _ in range(2000)
                  for e in ((0x100 << 1) | 1, (0x200 << 1) | rng.getrandbits(1))]
        for kind in ("gshare", "tage"):
            with self.subTest(kind=kind):
                per_pc = {}
                total = bp.trained_misses(kind, "default", events[:2000], events, per_pc)
                self.assertEqual(sum(per_pc.values()), total)
                self.assertGreater(per_pc[0x200], 0.95 * total)

    def test_indirect_branch_predicted_to_its_last_target(self):
        predictor = bp.LastTarget()
        self.assertEqual(predictor.run([(1, 10), (1, 10), (1, 20), (2, 20), (1, 20)]), 3)


if __name__ == "__main__":
    unittest.main()
