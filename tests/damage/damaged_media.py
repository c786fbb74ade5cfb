#!/usr/bin/env python3
"""Runs `codec-policy probe` or `decode` on a few hundred damaged media files with a sanitizer build.

  damaged_media.py --tool CODEC-POLICY --make-clip MAKE-CLIP --suppressions LSAN.SUPP --sources ROOT
                   [--command probe|decode] [--seed N] [--timeout S] [--jobs N] [--findings DIR]

Makes short clips in several containers with the machine's own encoders,
derives damaged copies of each (cut short at many points, bytes flipped,
ranges zeroed or overwritten; the same files for the same seed and
encoders), and runs `codec-policy probe` (the first frame of each stream)
or `codec-policy decode` (each stream to its end) on each, one file a call,
under a timeout, twice: under the default policy, where a native decoder that
fails on the damage hands over to the wrappers and hardware decoders, and
under one that puts each codec's decoders in reverse order, so those are
tried first and the native ones are fallen back to.

A run passes when every call exits with one of the command's answers within
the timeout (0 done, 2 a file refused as not media or damaged, 3 read but a
stream got no decoder or ended in error) and prints no sanitizer report. Leaks
are checked (detect_leaks=1) with the suppressions of FFmpeg's own leaks.
A failing file is copied to --findings with the command that reproduces it.
"""
import argparse
import concurrent.futures
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

# (file name, encoders): every container the tool is likely to meet, with common pairings.
CLIPS = [
    ("vp9-opus.mkv", ["libvpx-vp9", "libopus"]),
    ("h264-flac.mkv", ["libx264", "flac"]),
    ("vp8-vorbis.webm", ["libvpx", "libvorbis"]),
    ("h264-aac.mp4", ["libx264", "aac"]),
    ("mpeg4-mp3.mp4", ["mpeg4", "libmp3lame"]),
    ("hevc-aac.mov", ["libx265", "aac"]),
    ("mpeg2-mp2.ts", ["mpeg2video", "mp2"]),
    ("h264-aac.ts", ["libx264", "aac"]),
    ("theora-vorbis.ogg", ["libtheora", "libvorbis"]),
    ("opus.ogg", ["libopus"]),
    ("flv-mp3.flv", ["flv", "libmp3lame"]),
    ("h264-aac.flv", ["libx264", "aac"]),
    ("mpeg4-mp2.avi", ["mpeg4", "mp2"]),
]
# The codec id of each encoder's streams, for the reversed policy.
CODEC_OF = {"libvpx-vp9": "vp9", "libopus": "opus", "libx264": "h264", "flac": "flac", "libvpx": "vp8",
            "libvorbis": "vorbis", "aac": "aac", "mpeg4": "mpeg4", "libmp3lame": "mp3", "libx265": "hevc",
            "mpeg2video": "mpeg2video", "mp2": "mp2", "libtheora": "theora", "flv": "flv1"}

SANITIZER_REPORT = re.compile(r"ERROR: (Address|Leak|UndefinedBehavior)Sanitizer|runtime error:|SUMMARY: \w+Sanitizer")
# The answers of probe and decode: done; a file refused as not media or damaged; read, but a
# stream got no decoder (or, decoding, ended in error). A crash or a sanitizer stop gives none of them.
ACCEPTED_STATUS = (0, 2, 3)


def damaged_copies(name, data, rng):
    """[(name, bytes)]: the damaged versions of one clip."""
    size = len(data)
    copies = []
    cuts = {1, 8, 32, 188, 512, size - 1}
    cuts.update(int(size * fraction) for fraction in (0.05, 0.15, 0.3, 0.5, 0.7, 0.9))
    cuts.update(rng.randrange(1, size) for _ in range(2))
    for cut in sorted(c for c in cuts if 0 < c < size):
        copies.append((f"{name}.cut-{cut}", data[:cut]))
    for variant, (count, within) in enumerate([(1, size), (3, size), (10, size), (30, size), (2, size // 8),
                                                (8, size // 8)]):
        damaged = bytearray(data)
        for _ in range(count):
            at = rng.randrange(max(1, within))
            damaged[at] ^= rng.randrange(1, 256)
        copies.append((f"{name}.flip-{variant}", bytes(damaged)))
    for variant in range(5):
        length = rng.randrange(16, 1025)
        start = 0 if variant == 0 else (size // 2 if variant == 1 else rng.randrange(size))
        damaged = bytearray(data)
        damaged[start:start + length] = bytes(min(length, size - start))
        copies.append((f"{name}.zero-{variant}", bytes(damaged)))
    for variant in range(2):
        length = rng.randrange(16, 257)
        start = rng.randrange(size)
        damaged = bytearray(data)
        damaged[start:start + length] = rng.randbytes(min(length, size - start))
        copies.append((f"{name}.noise-{variant}", bytes(damaged)))
    return copies


def run(command, timeout, env):
    """(status or None on a timeout, stderr text)."""
    try:
        finished = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, timeout=timeout, env=env)
    except subprocess.TimeoutExpired:
        return None, ""
    return finished.returncode, finished.stderr.decode(errors="replace")


def make_reversed_policy(tool, store, codecs, env):
    """Stores, for each codec, its decoders in reverse order: wrappers and hardware decoders first."""
    for codec in sorted(codecs):
        listed = subprocess.run([tool, "--store", store, "coders", codec, "--json"], env=env, check=True,
                                capture_output=True, text=True)
        names = [coder["name"] for coder in json.loads(listed.stdout)["codecs"][0]["coders"]]
        if len(names) > 1:
            subprocess.run([tool, "--store", store, "order", codec] + names[::-1], env=env, check=True,
                           capture_output=True)


def own_strdup_calls(root):
    """Where the project's code calls av_strdup, which lsan.supp treats as FFmpeg's alone."""
    calls = []
    for part in ("src", "include", "boundary", "standin", "kit", "tools"):
        for folder, _, names in os.walk(os.path.join(root, part)):
            for name in names:
                if name.endswith((".cpp", ".h")):
                    path = os.path.join(folder, name)
                    with open(path, encoding="utf-8", errors="replace") as source:
                        if re.search(r"\bav_strn?dup\s*\(", source.read()):
                            calls.append(os.path.relpath(path, root))
    return calls


def sanitizer_environment(suppressions):
    env = dict(os.environ)
    asan = env.get("ASAN_OPTIONS", "")
    if "detect_leaks" not in asan:
        asan = "detect_leaks=1" + (":" + asan if asan else "")
    env["ASAN_OPTIONS"] = asan
    env["LSAN_OPTIONS"] = ":".join(filter(None, [env.get("LSAN_OPTIONS", ""), "suppressions=" + suppressions]))
    env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1")
    return env


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--make-clip", required=True)
    parser.add_argument("--suppressions", required=True)
    parser.add_argument("--sources", required=True, help="the project's source tree")
    parser.add_argument("--command", choices=("probe", "decode"), default="probe")
    parser.add_argument("--seed", type=int, default=20261223)
    parser.add_argument("--timeout", type=float, default=30.0, help="seconds one probe may take")
    parser.add_argument("--jobs", type=int, default=min(4, len(os.sched_getaffinity(0))))
    parser.add_argument("--findings", help="folder that failing files are copied to")
    options = parser.parse_args()
    suppressions = os.path.abspath(options.suppressions)
    if not os.path.isfile(suppressions):
        sys.exit(f"no suppression file at {suppressions}")
    if calls := own_strdup_calls(options.sources):
        sys.exit("lsan.supp suppresses leaks of av_strdup as FFmpeg's, but our code calls it: " + ", ".join(calls))
    env = sanitizer_environment(suppressions)
    rng = random.Random(options.seed)

    with tempfile.TemporaryDirectory(prefix="damaged-media-") as scratch:
        files = []
        # The clips are not under test, and libx265 keeps some of what its encoder allocates.
        clip_env = dict(env, ASAN_OPTIONS=env["ASAN_OPTIONS"] + ":detect_leaks=0")
        for name, encoders in CLIPS:
            clip = os.path.join(scratch, name)
            subprocess.run([options.make_clip, clip] + encoders, env=clip_env, check=True)
            with open(clip, "rb") as intact:
                data = intact.read()
            files.append(clip)
            for damaged_name, damaged in damaged_copies(name, data, rng):
                path = os.path.join(scratch, damaged_name)
                with open(path, "wb") as out:
                    out.write(damaged)
                files.append(path)
        empty = os.path.join(scratch, "empty.mkv")
        open(empty, "wb").close()
        files.append(empty)

        default_store = os.path.join(scratch, "default.db")  # never written: the policy is the default one
        reversed_store = os.path.join(scratch, "reversed.db")
        make_reversed_policy(options.tool, reversed_store,
                             {CODEC_OF[encoder] for _, encoders in CLIPS for encoder in encoders}, env)

        def probe(job):
            path, store = job
            command = [options.tool, "--store", store, options.command, path]
            status, errors = run(command, options.timeout, env)
            return path, store, command, status, errors

        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
            results = list(pool.map(probe, [(path, store) for path in files
                                            for store in (default_store, reversed_store)]))

        failures = []
        statuses = {}
        for path, store, command, status, errors in results:
            statuses[status] = statuses.get(status, 0) + 1
            if status is None:
                failures.append((path, store, command, f"no answer within {options.timeout:g} s", ""))
            elif status not in ACCEPTED_STATUS or SANITIZER_REPORT.search(errors):
                failures.append((path, store, command, f"exit status {status}", errors))
        print(f"{options.command}: {len(files)} files ({len(CLIPS)} clips, their damaged copies and an empty file), "
              f"each under 2 policies, {options.jobs} at a time: " +
              ", ".join(f"{count} exit {'timeout' if status is None else status}"
                        for status, count in sorted(statuses.items(), key=lambda item: str(item[0]))))
        for path, store, command, what, errors in failures:
            print(f"\nFAILED {os.path.basename(path)} ({what})")
            print("\n".join(errors.splitlines()[-40:]))
            if options.findings:
                os.makedirs(options.findings, exist_ok=True)
                kept = os.path.join(options.findings, os.path.basename(path))
                shutil.copyfile(path, kept)
                if store == reversed_store:
                    shutil.copyfile(store, kept + ".db")
                kept_store = kept + ".db" if store == reversed_store else os.path.join(options.findings, "none.db")
                rerun = command[:2] + [kept_store] + command[3:-1] + [kept]
                print("rerun: LSAN_OPTIONS=suppressions=" + suppressions + " " + " ".join(rerun))
        if failures:
            print(f"\n{len(failures)} of {len(results)} runs of {options.command} failed")
            return 1
        print(f"all {len(results)} runs of {options.command} ended without a crash, a hang or a sanitizer report")
        return 0


if __name__ == "__main__":
    sys.exit(main())
