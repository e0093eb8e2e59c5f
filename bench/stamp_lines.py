#!/usr/bin/env python3
"""Copies standard input to standard output, each line prefixed by the wall
clock time (seconds since the epoch) at which it arrived and a tab. The
benchmark uses the stamps of the per-iteration lines to measure seconds per
iteration from outside the measured process."""
import sys
import time


def main():
    out = sys.stdout.buffer
    for line in sys.stdin.buffer:
        out.write(b"%.6f\t" % time.time() + line)
        out.flush()


if __name__ == "__main__":
    main()
