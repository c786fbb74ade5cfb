"""SIGINT, SIGTERM and SIGHUP as an ordinary exit of a bench script.

Python's default for SIGTERM and SIGHUP ends the process on the spot, and
its SIGINT gives a traceback; raised as SystemExit instead, each stop
unwinds through the script's `with` blocks, so that its scratch folders go
and a program it runs is killed and waited for.
"""

import signal
import sys


def exit_on_stop_signals(script):
    def stop(signum, _frame):
        sys.exit(f"{script}: stopped by {signal.Signals(signum).name}")

    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        # A signal that our parent chose to ignore stays ignored.
        if signal.getsignal(signum) is not signal.SIG_IGN:
            signal.signal(signum, stop)
