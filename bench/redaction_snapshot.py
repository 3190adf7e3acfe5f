"""Snapshot of redaction outputs, for checking that a speed change leaves
every redacted byte as it was.

    python3 bench/redaction_snapshot.py save /tmp/before.json [pdf ...]
    python3 bench/redaction_snapshot.py compare /tmp/before.json
    python3 bench/redaction_snapshot.py save-tests /tmp/tests-before.json [pytest args]
    python3 bench/redaction_snapshot.py compare-tests /tmp/tests-before.json [pytest args]

save/compare redact every document of the extraction snapshot's corpus
(generated documents, tests/python/data) and of the PDFs named (save keeps
a copy of each in the folder SNAPSHOT.docs, which compare reads: some are
made by tools that stamp the time or a random /ID into them), in five
ways: a few words on every page (as bench/bench_text.py picks them), one
rectangle on page 0, the same rectangle on every page, every glyph of page
0, and the result of the first way redacted again (a file with an earlier
revision). The SHA-256 of each output (or the error raised) is kept, with
the rectangles of the first way, so a comparison redacts exactly what the
snapshot did even if extraction moved.

save-tests/compare-tests run the Python tests (tests/python unless pytest
arguments are given) and keep the digest of every output that a redaction
method returns or writes, per test (as a sorted list, so tests that redact
on several threads at once compare equal whatever the order).
"""
import hashlib
import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)

import zelvarn_core  # noqa: E402

ONE_RECT = (100.0, 100.0, 200.0, 120.0)
INF = float("inf")


def digest(data):
    return "sha256:%s len=%d" % (hashlib.sha256(data).hexdigest(), len(data))


def attempt(fn):
    """The digest of what fn returns, or the error it raises."""
    try:
        return digest(fn())
    except (RuntimeError, ValueError) as error:
        return "%s: %s" % (type(error).__name__, error)


def word_rects_of(data):
    from bench_text import word_rects

    try:
        doc = zelvarn_core.Document(data)
    except RuntimeError:
        return {}
    return {i: word_rects(doc, i) for i in range(doc.page_count())}


def outputs(data, words):
    """(label, digest or error) of every way of redacting one document."""
    try:
        pages = zelvarn_core.Document(data).page_count()
    except RuntimeError as error:
        return [("open", "RuntimeError: %s" % error)]

    def redact(source, page_rects):
        return lambda: zelvarn_core.Document(source).redact_pages_bytes(page_rects)

    out = [("words", attempt(redact(data, words)))]
    out.append(("page0", attempt(redact(data, {0: [ONE_RECT]}))))
    out.append(("every page", attempt(redact(data, {i: [ONE_RECT] for i in range(pages)}))))
    out.append(("page0 whole", attempt(redact(data, {0: [(-INF, -INF, INF, INF)]}))))
    try:
        first = zelvarn_core.Document(data).redact_pages_bytes(words)
    except (RuntimeError, ValueError):
        first = None
    if first is not None:
        again = {i: [ONE_RECT] for i in range(min(pages, 3))}
        out.append(("words, then again", attempt(redact(first, again))))
    return out


def documents(extra_paths):
    from extraction_snapshot import corpus

    return corpus(extra_paths)


def docs_folder(snapshot):
    return snapshot + ".docs"


def save(snapshot, extra_paths):
    total = 0
    folder = docs_folder(snapshot)
    os.makedirs(folder, exist_ok=True)
    with open(snapshot, "w", encoding="utf-8") as f:
        for index, (name, data) in enumerate(documents(extra_paths)):
            copy = "%03d.pdf" % index
            with open(os.path.join(folder, copy), "wb") as out:
                out.write(data)
            words = word_rects_of(data)
            res = outputs(data, words)
            total += len(res)
            f.write(json.dumps([name, copy, digest(data), {str(k): v for k, v in words.items()}, res]) + "\n")
    print("saved %d results" % total)


def compare(snapshot):
    differences = 0
    count = 0
    folder = docs_folder(snapshot)
    with open(snapshot, encoding="utf-8") as f:
        for line in f:
            name, copy, data_digest, words, before = json.loads(line)
            count += 1
            with open(os.path.join(folder, copy), "rb") as doc:
                data = doc.read()
            if digest(data) != data_digest:
                differences += 1
                print("CHANGED %s: its saved copy %s no longer matches" % (name, copy))
                continue
            words = {int(k): [tuple(r) for r in v] for k, v in words.items()}
            before = dict(before)
            after = dict(outputs(data, words))
            for label in sorted(set(before) | set(after)):
                if before.get(label) != after.get(label):
                    differences += 1
                    print("DIFF %s / %s: %s | %s" % (name, label, before.get(label), after.get(label)))
    print("%d documents, %d differing results" % (count, differences))
    return differences


def without_addresses(value):
    """An error message with the addresses of Python objects in it (a
    TypeError quotes the arguments) left out: they change from run to run."""
    return re.sub(r" at 0x[0-9a-fA-F]+>", " at 0x...>", value)


class RedactionRecorder:
    """A pytest plugin: the digest of every redaction output, by test."""

    def __init__(self):
        self.current = None
        self.by_test = {}

    def note(self, value):
        self.by_test.setdefault(self.current or "(outside a test)", []).append(value)

    def wrap(self):
        document = zelvarn_core.Document
        recorder = self
        pages_bytes, pages, rects = document.redact_pages_bytes, document.redact_pages, document.redact_rects

        def file_digest(path):
            try:
                with open(path, "rb") as f:
                    return digest(f.read())
            except OSError as error:
                return "no file: %s" % error.strerror

        def recorded(method, path_of=None):
            def call(self, *args, **kwargs):
                try:
                    result = method(self, *args, **kwargs)
                except Exception as error:
                    recorder.note(without_addresses("%s: %s" % (type(error).__name__, error)))
                    raise
                recorder.note(file_digest(path_of(args, kwargs)) if path_of else digest(result))
                return result

            return call

        document.redact_pages_bytes = recorded(pages_bytes)
        document.redact_pages = recorded(pages, lambda a, k: k.get("output_pdf", a[0] if a else None))
        document.redact_rects = recorded(rects, lambda a, k: k.get("output_pdf", a[0] if a else None))

    def pytest_runtest_setup(self, item):
        self.current = item.nodeid

    def pytest_runtest_teardown(self, item):
        self.current = None


def run_tests(pytest_args):
    import pytest

    recorder = RedactionRecorder()
    recorder.wrap()
    args = ["-q", "-p", "no:cacheprovider"] + (pytest_args or [os.path.join(ROOT, "tests", "python")])
    status = pytest.main(args, plugins=[recorder])
    return status, {test: sorted(values) for test, values in recorder.by_test.items()}


def main():
    modes = ("save", "compare", "save-tests", "compare-tests")
    if len(sys.argv) < 3 or sys.argv[1] not in modes:
        print(__doc__)
        sys.exit(2)
    mode, snapshot, rest = sys.argv[1], sys.argv[2], sys.argv[3:]
    if mode == "save":
        save(snapshot, rest)
    elif mode == "compare":
        sys.exit(1 if compare(snapshot) else 0)
    else:
        status, recorded = run_tests(rest)
        if mode == "save-tests":
            with open(snapshot, "w", encoding="utf-8") as f:
                json.dump(recorded, f, indent=0, sort_keys=True)
            print("saved the redaction outputs of %d tests (pytest status %d)" % (len(recorded), status))
            sys.exit(0)
        with open(snapshot, encoding="utf-8") as f:
            before = {test: sorted(without_addresses(v) for v in values) for test, values in json.load(f).items()}
        differences = 0
        for test in sorted(set(before) | set(recorded)):
            if before.get(test) != recorded.get(test):
                differences += 1
                print("DIFF %s: %s | %s" % (test, before.get(test), recorded.get(test)))
        print("%d tests redact, %d differ (pytest status %d)" % (len(recorded), differences, status))
        sys.exit(1 if differences or status else 0)


if __name__ == "__main__":
    main()
