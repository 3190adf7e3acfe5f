"""Where thread scaling goes: the one-thread page loop against get_all_text,
by wall time and by the CPU time of the whole process.

    python3 bench/thread_cpu.py [pdf | @list ...]

For each file (a fresh Document for each call, opening not timed):
- one: get_text_plain of every page on the calling thread;
- all: get_all_text;
- busy: the CPU time of get_all_text over its wall time, the threads kept
  busy on average (at most the number of cores);
- cpu overhead: the CPU time of get_all_text over that of the one-thread loop,
  what running the same pages on many threads at once costs in total;
- scaling: one over all by wall time, which is busy over cpu overhead.
"""
import os
import resource
import sys
import time

import zelvarn_core

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_extraction import expand  # noqa: E402


def cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def measure(path):
    with open(path, "rb") as f:
        data = f.read()
    doc = zelvarn_core.Document(data)
    pages = doc.page_count()
    cpu0, wall0 = cpu_seconds(), time.perf_counter()
    for i in range(pages):
        doc.get_text_plain(i)
    one_wall, one_cpu = time.perf_counter() - wall0, cpu_seconds() - cpu0
    doc = zelvarn_core.Document(data)
    doc.page_count()
    cpu0, wall0 = cpu_seconds(), time.perf_counter()
    doc.get_all_text()
    all_wall, all_cpu = time.perf_counter() - wall0, cpu_seconds() - cpu0
    print(f"{os.path.basename(path)[:30]:<30} {pages:>5} one {one_wall * 1000:8.1f} ms  all {all_wall * 1000:7.1f} ms  "
          f"busy {all_cpu / all_wall:4.2f}  cpu overhead {all_cpu / one_cpu:4.2f}x  scaling {one_wall / all_wall:4.2f}x",
          flush=True)


def main():
    for path in expand(sys.argv[1:]):
        measure(path)


if __name__ == "__main__":
    main()
