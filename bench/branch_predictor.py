# SPDX-License-Identifier: MIT
"""Branch predictor models for the cycle estimate's misprediction term.

A branch stream is a sequence of integers (pc << 1) | taken, one per executed
conditional branch. Each predictor starts empty; run() predicts and learns
every branch of a stream in order and returns how many it mispredicted (and
counts them per pc into `misses_at` when given a dict), so that training is a
first run() over another stream.

Gshare stands for the in-order core's predictor; Tage for the big cores': a
bimodal base and tagged tables indexed by global histories of geometric
lengths (the longest matching table predicts, the next one is the
alternate), without a loop predictor or a statistical corrector.
"""

from dataclasses import dataclass


class Gshare:
    """2-bit counters indexed by the pc xor the last outcomes."""

    def __init__(self, log_size=14):
        self.log_size = log_size
        self.counters = bytearray([1]) * (1 << log_size)  # weakly not taken
        self.history = 0

    def run(self, stream, misses_at=None):
        mask = (1 << self.log_size) - 1
        counters, history, missed = self.counters, self.history, 0
        for event in stream:
            taken = event & 1
            index = ((event >> 3) ^ history) & mask
            counter = counters[index]
            if (counter >= 2) != taken:
                missed += 1
                if misses_at is not None:
                    misses_at[event >> 1] = misses_at.get(event >> 1, 0) + 1
            if taken:
                if counter < 3:
                    counters[index] = counter + 1
            elif counter > 0:
                counters[index] = counter - 1
            history = ((history << 1) | taken) & mask
        self.history = history
        return missed


@dataclass(frozen=True)
class TageShape:
    tables: int = 6
    log_entries: int = 12
    min_history: int = 5
    max_history: int = 300
    log_base: int = 14
    min_tag_bits: int = 8
    max_tag_bits: int = 12

    def histories(self):
        ratio = (self.max_history / self.min_history) ** (1 / (self.tables - 1))
        return [int(self.min_history * ratio ** i + 0.5) for i in range(self.tables)]

    def tag_bits(self):
        span = self.max_tag_bits - self.min_tag_bits
        return [self.min_tag_bits + span * i // (self.tables - 1) for i in range(self.tables)]


# The shape the tables are read on, and the two that show the verdicts do not
# hang on it.
TAGE_SHAPES = {
    "small": TageShape(tables=4, log_entries=10, max_history=128, log_base=12),
    "default": TageShape(),
    "large": TageShape(tables=8, log_entries=13, max_history=640, log_base=15),
}
GSHARE_SIZES = {"small": 12, "default": 14, "large": 16}

PATH_BITS = 16
USEFUL_RESET_PERIOD = 1 << 18  # branches between two halvings of the useful counters
COUNTER_MAX, COUNTER_MIN = 3, -4  # 3-bit signed counters: taken when >= 0
USE_ALT_MAX, USE_ALT_MIN = 7, -8  # 4-bit: trust the alternate over a new entry when >= 0


class _Fold:
    """A history of `length` outcomes folded into `width` bits, kept up to date
    one outcome at a time."""

    __slots__ = ("value", "length", "width", "out_shift", "mask")

    def __init__(self, length, width):
        self.value, self.length, self.width = 0, length, width
        self.out_shift = length % width
        self.mask = (1 << width) - 1


class Tage:
    def __init__(self, shape=TageShape()):
        self.shape = shape
        entries = 1 << shape.log_entries
        self.histories = shape.histories()
        self.tag_widths = shape.tag_bits()
        self.counters = [[0] * entries for _ in self.histories]
        self.tags = [[-1] * entries for _ in self.histories]
        self.useful = [bytearray(entries) for _ in self.histories]
        self.base = bytearray([1]) * (1 << shape.log_base)
        self.index_folds = [_Fold(h, shape.log_entries) for h in self.histories]
        self.tag_folds = [(_Fold(h, w), _Fold(h, w - 1))
                          for h, w in zip(self.histories, self.tag_widths)]
        self.history = 0  # global outcomes, newest in bit 0
        self.path = 0
        self.use_alt = 0
        self.seen = 0

    def run(self, stream, misses_at=None):
        shape = self.shape
        log_entries = shape.log_entries
        entry_mask = (1 << log_entries) - 1
        base_mask = (1 << shape.log_base) - 1
        tables = range(len(self.histories))
        counters, tags, useful, base = self.counters, self.tags, self.useful, self.base
        index_folds, tag_folds = self.index_folds, self.tag_folds
        all_folds = index_folds + [f for pair in tag_folds for f in pair]
        tag_masks = [(1 << w) - 1 for w in self.tag_widths]
        history_mask = (1 << (max(self.histories) + 1)) - 1
        path_mask = (1 << PATH_BITS) - 1
        history, path, use_alt, seen, missed = self.history, self.path, self.use_alt, self.seen, 0
        for event in stream:
            taken = event & 1
            pc = event >> 3
            indices, keys = [], []
            for t in tables:
                mixed_path = (path >> t) ^ (path << (t + 1) >> PATH_BITS)
                indices.append((pc ^ (pc >> (log_entries - t)) ^ index_folds[t].value
                                ^ mixed_path) & entry_mask)
                first, second = tag_folds[t]
                keys.append((pc ^ first.value ^ (second.value << 1)) & tag_masks[t])
            provider = alternate = -1
            for t in reversed(tables):
                if tags[t][indices[t]] == keys[t]:
                    if provider < 0:
                        provider = t
                    else:
                        alternate = t
                        break
            base_index = pc & base_mask
            base_taken = base[base_index] >= 2
            if alternate >= 0:
                alt_taken = counters[alternate][indices[alternate]] >= 0
            else:
                alt_taken = base_taken
            if provider >= 0:
                index = indices[provider]
                counter = counters[provider][index]
                provider_taken = counter >= 0
                fresh = useful[provider][index] == 0 and counter in (0, -1)
                prediction = alt_taken if fresh and use_alt >= 0 else provider_taken
                if fresh and provider_taken != alt_taken:
                    if alt_taken == taken:
                        use_alt = min(use_alt + 1, USE_ALT_MAX)
                    else:
                        use_alt = max(use_alt - 1, USE_ALT_MIN)
                if taken:
                    counters[provider][index] = min(counter + 1, COUNTER_MAX)
                else:
                    counters[provider][index] = max(counter - 1, COUNTER_MIN)
                if provider_taken != alt_taken:
                    u = useful[provider][index]
                    if provider_taken == taken:
                        useful[provider][index] = min(u + 1, 3)
                    elif u:
                        useful[provider][index] = u - 1
            else:
                prediction = base_taken
            if provider < 0 or (provider >= 0 and fresh):
                counter = base[base_index]
                if taken:
                    if counter < 3:
                        base[base_index] = counter + 1
                elif counter > 0:
                    base[base_index] = counter - 1
            if prediction != taken:
                missed += 1
                if misses_at is not None:
                    misses_at[event >> 1] = misses_at.get(event >> 1, 0) + 1
                for t in range(provider + 1, len(self.histories)):
                    if useful[t][indices[t]] == 0:
                        counters[t][indices[t]] = 0 if taken else -1
                        tags[t][indices[t]] = keys[t]
                        break
                else:
                    for t in range(provider + 1, len(self.histories)):
                        if useful[t][indices[t]]:
                            useful[t][indices[t]] -= 1
            seen += 1
            if seen % USEFUL_RESET_PERIOD == 0:
                for table in useful:
                    table[:] = bytes(u >> 1 for u in table)
            for fold in all_folds:
                value = (fold.value << 1) | taken
                value ^= ((history >> (fold.length - 1)) & 1) << fold.out_shift
                value ^= value >> fold.width
                fold.value = value & fold.mask
            history = ((history << 1) | taken) & history_mask
            path = ((path << 1) | (pc & 1)) & path_mask
        self.history, self.path, self.use_alt, self.seen = history, path, use_alt, seen
        return missed


class LastTarget:
    """Indirect branches: predicted to go where they went the last time. A
    stream of (pc, target) pairs."""

    def __init__(self):
        self.targets = {}

    def run(self, stream):
        missed = 0
        targets = self.targets
        for pc, target in stream:
            if targets.get(pc) != target:
                missed += 1
            targets[pc] = target
        return missed


def make(kind, size="default"):
    if kind == "gshare":
        return Gshare(GSHARE_SIZES[size])
    return Tage(TAGE_SHAPES[size])


def trained_misses(kind, size, training, measured, misses_at=None):
    """Mispredictions of `measured` by a predictor that first ran over `training`."""
    predictor = make(kind, size)
    predictor.run(training)
    return predictor.run(measured, misses_at)
