#!/usr/bin/env python3
"""Writes the seed inputs of load_save_fuzzer into fuzz/corpus/load_save_fuzzer/.

The target reads its input with FuzzedDataProvider, in this order: the prefix,
the number of distinct codec ids and the ids, the catalogue's length and its
picks among the ids, then per id the three stored values, the order, the
disabled set and the exclusive coder (each behind a flag), one more key, and
the numbers of the load call and the save call that fail (0: none). Texts come
from the front (a backslash followed by another byte ends one; two backslashes
are one), numbers and flags from the back, one byte each.
"""
import pathlib


class Seed:
    def __init__(self):
        self.front = bytearray()
        self.back = bytearray()

    def text(self, value, limit):
        data = value.encode()
        assert len(data) <= limit
        self.front += data.replace(b"\\", b"\\\\")
        if len(data) < limit:
            self.front += b"\\x"

    def number(self, value):
        self.back.append(value)

    def data(self):
        return bytes(self.front) + bytes(reversed(self.back))


def make(prefix, ids, picks, store, policy, extra_key, load_fails_at, save_fails_at):
    seed = Seed()
    seed.text(prefix, 12)
    seed.number(len(ids) - 1)
    for codec_id in ids:
        seed.text(codec_id, 8)
    seed.number(len(picks))
    for pick in picks:
        if len(ids) > 1:  # a range of one value consumes nothing
            seed.number(pick)
    for codec_id in ids:
        for section in ("Order/", "Disabled/", "Exclusive/"):
            value = store.get((codec_id, section))
            seed.number(value is not None)
            if value is not None:
                seed.text(value, 24)
        order, disabled, exclusive = policy.get(codec_id, (None, None, None))
        for names in (order, disabled):
            seed.number(names is not None)
            if names is not None:
                seed.number(len(names))
                for name in names:
                    seed.text(name, 6)
        seed.number(exclusive is not None)
        if exclusive is not None:
            seed.text(exclusive, 8)
    seed.number(extra_key is not None)
    if extra_key is not None:
        seed.text(extra_key[0], 16)
        seed.text(extra_key[1], 8)
    seed.number(load_fails_at)
    seed.number(save_fails_at)
    return seed.data()


rich_store = {("h264", "Order/"): "hw,sw, hw", ("h264", "Disabled/"): "slow,,slow", ("h264", "Exclusive/"): "hw",
              ("opus", "Order/"): " ", ("opus", "Exclusive/"): " a, b "}
rich_policy = {"opus": (None, ["lib", ""], None), "h264": (["x"], None, "stale")}
seeds = {
    "decoders-two-codecs-one-repeated":
        make("Decoders/", ["h264", "opus"], [0, 1, 0], rich_store, rich_policy, None, 0, 0),
    "decoders-load-and-save-fail-midway":
        make("Decoders/", ["h264", "opus"], [0, 1, 0], rich_store, rich_policy, None, 7, 5),
    "odd-prefix-and-codec-ids":
        make("", ["a/b c", "", "x\\y"], [1, 0, 2, 1], {("a/b c", "Disabled/"): ", ,", ("", "Exclusive/"): " "},
             {"": (["", ""], ["", "q"], "x y"), "x\\y": ([], [], "")}, ("Order/", "stray"), 0, 12),
    "encoders-stored-texts-in-other-forms":
        make("Encoders/", ["av1"], [0, 0], {("av1", "Order/"): "b,a", ("av1", "Disabled/"): "z y"},
             {"av1": (["a", "b"], ["y", "z"], "b")}, None, 0, 0),
    "empty-catalogue": make("Decoders/", ["h264"], [], {("h264", "Order/"): "a"}, {}, None, 0, 0),
}
folder = pathlib.Path(__file__).resolve().parent / "corpus" / "load_save_fuzzer"
folder.mkdir(parents=True, exist_ok=True)
for name, data in seeds.items():
    (folder / name).write_bytes(data)
