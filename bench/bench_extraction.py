"""Text extraction against PDFium's text API, thread scaling and peak memory.

    make bench                                   # the committed fixtures
    ZELVARN_BENCH_PDFS="a.pdf b.pdf" make bench  # any PDFs (a "@list.txt" names a file of paths)
    python3 bench/bench_extraction.py [--repeat R] [--no-memory] [pdf | @list ...]

For each file, in one process and one run:
- pdfium: PDFium's text API through pypdfium2 (open, then every page's text
  page and its text), one thread;
- one thread: a fresh Document and get_text_plain of every page in a loop,
  opening and closing included;
- ratio: the PDFium time over ours (above 1: we are faster);
- all threads: get_all_text of a fresh Document, opening and closing
  included;
- scaling: the get_all_text call over the one-thread loop of calls, each on
  a freshly opened Document whose opening and closing are timed apart (the
  figure that counts is on documents of 200 pages or more, with the machine
  otherwise idle: see the load printed at the top); "w/ open" is the same
  with opening and closing, which run on the calling thread, included;
- peak memory (VmHWM of a child process that opens the file and makes one
  call): get_all_text and get_all_dicts_json (characters included), each as
  the growth of the peak over the child's state before the call, next to
  the result's own size (its UTF-8 bytes plus the Python string).
Times are the best of R rounds (a small file gets more, until they have
taken half a second or there are 100), each round timing the three in turn. The
geometric mean of the ratios closes the table.

TeX Live's manuals (package texlive-doc, under /usr/share/doc/texlive-doc)
and Debian's manuals make a varied corpus, for example:

    find /usr/share/doc/texlive-doc -name '*.pdf' -size +1M | head -20 > /tmp/pdfs.txt
    ZELVARN_BENCH_PDFS=@/tmp/pdfs.txt make bench
"""
import argparse
import glob
import math
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

import pypdfium2  # noqa: E402
import zelvarn_core  # noqa: E402


def default_pdfs():
    return sorted(glob.glob(os.path.join(ROOT, "tests", "python", "data", "*.pdf")))


def expand(names):
    paths = []
    for name in names:
        if name.startswith("@"):
            with open(name[1:]) as f:
                paths.extend(line.strip() for line in f if line.strip() and not line.startswith("#"))
        else:
            paths.append(name)
    return paths


# A file whose rounds take milliseconds gets more of them, until they have
# taken this long or there are this many: the best of three such rounds is
# mostly noise, on both sides of the ratio.
kSmallFileSeconds = 0.5
kMostRounds = 100


def best_of(repeat, fn):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def pdfium_text(data):
    doc = pypdfium2.PdfDocument(data)
    try:
        for i in range(len(doc)):
            page = doc[i]
            textpage = page.get_textpage()
            textpage.get_text_range()
            textpage.close()
            page.close()
    finally:
        doc.close()


def our_loop(doc):
    for i in range(doc.page_count()):
        doc.get_text_plain(i)


def all_text(doc):
    doc.get_all_text()


def timed_on_fresh_document(data, work):
    """Seconds for open + work + close, and for work alone."""
    start = time.perf_counter()
    doc = zelvarn_core.Document(data)
    doc.page_count()
    opened = time.perf_counter()
    work(doc)
    worked = time.perf_counter()
    del doc
    return time.perf_counter() - start, worked - opened


# Run in a child: opens the file, records VmHWM, makes one call, records
# VmHWM again and the result's sizes.
CHILD = r"""
import sys
import zelvarn_core
def hwm():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
path, call = sys.argv[1], sys.argv[2]
doc = zelvarn_core.Document(open(path, "rb").read())
doc.page_count()
before = hwm()
result = doc.get_all_text() if call == "text" else doc.get_all_dicts_json(True, False)
after = hwm()
print(before, after, len(result.encode("utf-8")), sys.getsizeof(result))
"""


def peak_memory(path, call):
    out = subprocess.run([sys.executable, "-c", CHILD, path, call], capture_output=True, text=True,
                         env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    if out.returncode != 0:
        return None
    before, after, utf8, pystr = (int(v) for v in out.stdout.split())
    return after - before, utf8 + pystr


def mib(n):
    return f"{n / 1048576:.1f}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pdfs", nargs="*")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--no-memory", action="store_true")
    args = parser.parse_args()
    names = args.pdfs or os.environ.get("ZELVARN_BENCH_PDFS", "").split()
    paths = expand(names) if names else default_pdfs()

    print(f"cores: {os.cpu_count()}, load average: {' '.join(f'{v:.2f}' for v in os.getloadavg())}")
    header = (f"{'file':<34} {'pages':>5} {'pdfium ms':>10} {'ours ms':>9} {'ratio':>6} "
              f"{'all thr ms':>10} {'scaling':>7} {'w/ open':>7}")
    if not args.no_memory:
        header += f" {'text peak/result MiB':>21} {'json peak/result MiB':>21}"
    print(header)
    ratios = []
    scalings_large = []
    for path in paths:
        with open(path, "rb") as f:
            data = f.read()
        pages = zelvarn_core.Document(data).page_count()
        if pages == 0:
            continue
        repeat = args.repeat
        # Rounds of the three in turn: a slow spell of a shared machine falls
        # on all three alike instead of on whichever ran through it.
        t_pdfium = t_ours = t_all = t_ours_calls = t_all_call = float("inf")
        started = time.perf_counter()
        rounds = 0
        while rounds < repeat or (rounds < kMostRounds and time.perf_counter() - started < kSmallFileSeconds):
            rounds += 1
            t_pdfium = min(t_pdfium, best_of(1, lambda: pdfium_text(data)))
            whole, calls = timed_on_fresh_document(data, our_loop)
            t_ours, t_ours_calls = min(t_ours, whole), min(t_ours_calls, calls)
            whole, call = timed_on_fresh_document(data, all_text)
            t_all, t_all_call = min(t_all, whole), min(t_all_call, call)
        ratio = t_pdfium / t_ours
        scaling = t_ours_calls / t_all_call
        scaling_whole = t_ours / t_all
        ratios.append(ratio)
        if pages >= 200:
            scalings_large.append((scaling, scaling_whole))
        name = os.path.basename(path)[:34]
        line = (f"{name:<34} {pages:>5} {t_pdfium * 1000:>10.1f} {t_ours * 1000:>9.1f} {ratio:>5.2f}x "
                f"{t_all * 1000:>10.1f} {scaling:>6.2f}x {scaling_whole:>6.2f}x")
        if not args.no_memory:
            for call in ("text", "json"):
                measured = peak_memory(path, call)
                cell = "failed" if measured is None else f"{mib(measured[0])}/{mib(measured[1])}"
                line += f" {cell:>21}"
        print(line, flush=True)
    if ratios:
        geo = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
        print(f"one thread over PDFium: geometric mean {geo:.2f}x, lowest {min(ratios):.2f}x, "
              f"{len(ratios)} files")
    if scalings_large:
        print(f"all threads over one thread, documents of 200+ pages: "
              f"{', '.join(f'{s:.2f}x' for s, _ in scalings_large)}")
        print(f"the same with opening and closing included: "
              f"{', '.join(f'{w:.2f}x' for _, w in scalings_large)}")
    print(f"load average after: {' '.join(f'{v:.2f}' for v in os.getloadavg())}")


if __name__ == "__main__":
    main()
