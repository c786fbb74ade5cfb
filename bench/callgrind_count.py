"""Instructions that callgrind counts in a benchmark's timed loop.

The bench programs mark their timed loops (bench/CountedRegion.h); run under
callgrind with instrumentation and collection off at start, only those loops
are counted, and the rest of the program runs uninstrumented. A count does
not depend on what else the machine runs, so counts of several benchmarks
may be taken at once.
"""

import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile


def instructions(binary, name, iterations):
    """Instructions per iteration of the benchmark named `name` (and its /... variants)."""
    if shutil.which("valgrind") is None:
        sys.exit("valgrind is needed to count instructions: apt-get install valgrind")
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "callgrind.out")
        command = ["valgrind", "--tool=callgrind", "--instr-atstart=no", "--collect-atstart=no",
                   "--callgrind-out-file=" + out, binary, "--benchmark_filter=^" + re.escape(name) + "(/|$)"]
        # A fixed iteration count; bound at start, so no lazy symbol lookup falls in the loop.
        env = dict(os.environ, CODECPOLICY_BENCH_ITERATIONS=str(iterations), LD_BIND_NOW="1", TMPDIR=scratch)
        finished = subprocess.run(command, env=env, capture_output=True, text=True)
        if finished.returncode != 0:
            sys.exit(finished.stderr + f"\ncallgrind run of {name} failed with status {finished.returncode}")
        found = re.search(r"Collected : (\d+)", finished.stderr)
        if not found or int(found.group(1)) == 0:
            sys.exit("callgrind counted nothing for " + name + ": is the bench built with valgrind's headers?")
        return int(found.group(1)) / iterations


def instructions_of_all(binary, jobs):
    """{name: instructions per iteration} for jobs of (name, iterations), a valgrind process each, in parallel."""
    workers = max(1, min(4, len(os.sched_getaffinity(0))))
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=workers)
    try:
        counts = list(pool.map(lambda job: instructions(binary, job[0], job[1]), jobs))
    except BaseException:
        # On a failure or a stop, only the counts already running are waited for.
        pool.shutdown(wait=True, cancel_futures=True)
        raise
    pool.shutdown()
    return dict(zip((name for name, _ in jobs), counts))


def process_instructions(command, env=None):
    """Instructions that callgrind counts in the whole run of command, every thread and the start-up included."""
    if shutil.which("valgrind") is None:
        sys.exit("valgrind is needed to count instructions: apt-get install valgrind")
    with tempfile.TemporaryDirectory() as scratch:
        wrapped = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + os.path.join(scratch, "callgrind.out")]
        finished = subprocess.run(wrapped + command, env=dict(env or os.environ, TMPDIR=scratch),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if finished.returncode != 0:
            sys.exit(finished.stderr + f"\ncallgrind run of {' '.join(command)} failed with status "
                     f"{finished.returncode}")
        found = re.search(r"Collected : (\d+)", finished.stderr)
        if not found:
            sys.exit("callgrind printed no count for " + " ".join(command))
        return int(found.group(1))


def iteration_instructions(binary, name, args=()):
    """Instructions of one iteration of a benchmark, every thread it starts included.

    A loop's toggles count only the thread that makes them, so threads the
    loop starts would be missed: instead the whole program is counted at one
    and at two iterations, and the difference is one iteration's.
    """
    def run(iterations):
        command = [binary, "--benchmark_filter=^" + re.escape(name) + "(/|$)"] + list(args)
        return process_instructions(command, dict(os.environ, CODECPOLICY_BENCH_ITERATIONS=str(iterations),
                                                  LD_BIND_NOW="1"))

    return run(2) - run(1)


def run_in_parallel(jobs):
    """The results of jobs (functions without arguments), run in up to 4 threads, in order."""
    workers = max(1, min(4, len(os.sched_getaffinity(0))))
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=workers)
    try:
        results = list(pool.map(lambda job: job(), jobs))
    except BaseException:
        pool.shutdown(wait=True, cancel_futures=True)
        raise
    pool.shutdown()
    return results
