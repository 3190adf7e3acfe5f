"""Where thread scaling goes: the one-thread page loop against get_all_text,
by wall time and by the CPU time of the whole process.

    python3 bench/thread_cpu.py [--ceiling] [pdf | @list ...]

For each file (a fresh Document for each call, opening not timed):
- one: get_text_plain of every page on the calling thread;
- all: get_all_text;
- busy: the CPU time of get_all_text over its wall time, the threads kept
  busy on average (at most the number of cores);
- cpu overhead: the CPU time of get_all_text over that of the one-thread loop,
  what running the same pages on many threads at once costs in total;
- scaling: one over all by wall time, which is busy over cpu overhead.

With --ceiling, also what the machine itself allows: the one-thread loop run
by as many separate processes at once as there are cores (nothing shared
between them), against one such process alone. "ceiling" is the number of
processes times the lone process's wall time over the slowest one's, the
scaling of work with no locks and no shared data at all; "cpu overhead" is
their CPU time over the lone one's. Three rounds, each lone run right before
its crowd.
"""
import os
import resource
import subprocess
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


# A child process: the one-thread loop over a freshly opened document,
# printing its CPU and wall seconds.
LOOP_CHILD = r"""
import resource, sys, time
import zelvarn_core
doc = zelvarn_core.Document(open(sys.argv[1], "rb").read())
doc.page_count()
usage = resource.getrusage(resource.RUSAGE_SELF)
cpu0, wall0 = usage.ru_utime + usage.ru_stime, time.perf_counter()
for i in range(doc.page_count()):
    doc.get_text_plain(i)
usage = resource.getrusage(resource.RUSAGE_SELF)
print(usage.ru_utime + usage.ru_stime - cpu0, time.perf_counter() - wall0)
"""


def loop_processes(path, count):
    """Mean CPU seconds and slowest wall seconds of `count` loops run at once."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    children = [subprocess.Popen([sys.executable, "-c", LOOP_CHILD, path], stdout=subprocess.PIPE, text=True,
                                 env=env) for _ in range(count)]
    results = [tuple(float(v) for v in child.communicate()[0].split()) for child in children]
    if any(child.returncode != 0 or len(r) != 2 for child, r in zip(children, results)):
        raise RuntimeError(f"a loop process failed on {path}")
    return sum(cpu for cpu, _ in results) / count, max(wall for _, wall in results)


def ceiling(path):
    count = os.cpu_count() or 1
    for _ in range(3):
        lone_cpu, lone_wall = loop_processes(path, 1)
        crowd_cpu, crowd_wall = loop_processes(path, count)
        print(f"{os.path.basename(path)[:30]:<30} {count} processes: ceiling {count * lone_wall / crowd_wall:4.2f}x  "
              f"cpu overhead {crowd_cpu / lone_cpu:4.2f}x  (lone {lone_wall * 1000:.0f} ms, "
              f"slowest of {count} {crowd_wall * 1000:.0f} ms)", flush=True)


def main():
    args = sys.argv[1:]
    with_ceiling = "--ceiling" in args
    for path in expand([a for a in args if a != "--ceiling"]):
        measure(path)
        if with_ceiling:
            ceiling(path)


if __name__ == "__main__":
    main()
