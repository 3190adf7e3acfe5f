"""Snapshot of text and rectangle insertion outputs, for checking that a
change leaves what insertion writes on pages as it was.

    python3 bench/insertion_snapshot.py save /tmp/before.json [pdf ...]
    python3 bench/insertion_snapshot.py compare /tmp/before.json

save/compare insert into every document of the extraction snapshot's corpus
(generated documents, examples/sample.pdf, tests/python/data) and of the
PDFs named (save keeps a copy of each in the folder SNAPSHOT.docs, which
compare reads: some are made by tools that stamp the time into them), in
four ways: a stamp of four texts on every page (bold, synthesised italic,
multiline, right-to-left), the same with fit spacing and a line too long
for its box, a rectangle on every page, and a stamp on page 0 only.

Text insertion returns PDFium's re-save of the file, which carries PDFium's
own object numbers and may carry dates and IDs: what is kept is, per page,
the SHA-256 of the page's content streams decoded and joined in /Contents
order (qpdf writes the file in QDF form to decode them), or the error the
call raised. A page whose content changed is named with its number.
"""
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)

import zelvarn_core  # noqa: E402

FONT_FILES = ["/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
              "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"]

STAMP = [
    {"text": "Approved, 12 March", "rect": [72, 36, 300, 60], "size": 14, "color": [200, 0, 0], "bold": True},
    {"text": "Italic note", "rect": [72, 64, 400, 84], "size": 12, "color": [0, 0, 255], "italic": True},
    {"text": "Several words broken into lines that fit the box", "rect": [320, 36, 440, 100], "size": 10,
     "color": [0, 0, 0], "multiline": True},
    {"text": "שלום עולם", "rect": [450, 36, 560, 60], "color": [0, 100, 0]},
]
LONG_LINE = {"text": "A long line narrowed to its box by fit spacing", "rect": [72, 100, 200, 118],
             "color": [0, 0, 0]}
RECT = {"rect": [72, 120, 300, 140], "color": [255, 230, 0], "pad": 1}


def digest(data):
    return "sha256:%s len=%d" % (hashlib.sha256(data).hexdigest(), len(data))


OBJECT = re.compile(rb"^(\d+) 0 obj\n(.*?)\nendobj$", re.S | re.M)
STREAM = re.compile(rb"\nstream\n(.*)\nendstream$", re.S)
REFERENCE = re.compile(rb"(\d+) 0 R")


TEMPORARY_FOLDER = re.compile(r"%s/tmp\w+/" % re.escape(tempfile.gettempdir()))


def without_folder(message):
    """A message without the temporary folder's name, which changes from run
    to run (qpdf names the file it read)."""
    return TEMPORARY_FOLDER.sub("", message)


def page_contents(data, tmp):
    """Per page, the digest of its content streams decoded and joined."""
    src, qdf = os.path.join(tmp, "in.pdf"), os.path.join(tmp, "qdf.pdf")
    with open(src, "wb") as f:
        f.write(data)
    run = subprocess.run(["qpdf", "--qdf", "--object-streams=disable", "--decode-level=generalized", src, qdf],
                         capture_output=True)
    if run.returncode not in (0, 3):  # 3: warnings
        return ["qpdf failed: %s" % without_folder(run.stderr.decode(errors="replace").strip())]
    with open(qdf, "rb") as f:
        text = f.read()
    objects = {int(m.group(1)): m.group(2) for m in OBJECT.finditer(text)}
    digests = []
    for page in re.finditer(rb"%% Page \d+\n%% Original object ID: [^\n]*\n(\d+) 0 obj\n", text):
        body = objects.get(int(page.group(1)), b"")
        value = re.search(rb"/Contents\s+(\[[^\]]*\]|\d+ 0 R)", body)
        joined = b""
        for number in REFERENCE.findall(value.group(1)) if value else []:
            stream = STREAM.search(objects.get(int(number), b""))
            joined += (stream.group(1) if stream else b"") + b"\n"
        digests.append(digest(joined))
    return digests


def attempt(fn, tmp):
    try:
        return page_contents(fn(), tmp)
    except (RuntimeError, ValueError) as error:
        return "%s: %s" % (type(error).__name__, error)


def outputs(data, fonts, tmp):
    """(label, per-page digests or error) of every way of inserting into one document."""
    try:
        pages = zelvarn_core.Document(data).page_count()
    except RuntimeError as error:
        return [("open", "RuntimeError: %s" % error)]

    def call(method, request, *args):
        return lambda: getattr(zelvarn_core.Document(data), method)(json.dumps(request), *args)

    every = range(pages)
    return [
        ("stamp", attempt(call("insert_text_to_pages_json", {str(i): STAMP for i in every}, fonts), tmp)),
        ("fit spacing", attempt(call("insert_text_to_pages_fit_spacing_json",
                                     {str(i): STAMP + [LONG_LINE] for i in every}, fonts), tmp)),
        ("rectangles", attempt(call("insert_rects_to_pages_json", {str(i): [RECT] for i in every}), tmp)),
        ("page 0", attempt(call("insert_text_to_pages_json", {"0": STAMP[:1]}, fonts), tmp)),
    ]


def documents(extra_paths):
    from extraction_snapshot import corpus

    return corpus(extra_paths)


def font_folder(tmp):
    folder = os.path.join(tmp, "fonts")
    os.makedirs(folder)
    for path in FONT_FILES:
        shutil.copy(path, folder)
    return folder


def save(snapshot, extra_paths):
    total = 0
    folder = snapshot + ".docs"
    os.makedirs(folder, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp, open(snapshot, "w", encoding="utf-8") as f:
        fonts = font_folder(tmp)
        for index, (name, data) in enumerate(documents(extra_paths)):
            copy = "%03d.pdf" % index
            with open(os.path.join(folder, copy), "wb") as out:
                out.write(data)
            res = outputs(data, fonts, tmp)
            total += len(res)
            f.write(json.dumps([name, copy, digest(data), res]) + "\n")
    print("saved %d results" % total)


def differing_pages(before, after):
    if isinstance(before, list) and isinstance(after, list) and len(before) == len(after):
        return "pages %s" % [i for i, (a, b) in enumerate(zip(before, after)) if a != b]
    return "%s | %s" % (before, after)


def compare(snapshot):
    differences = count = 0
    folder = snapshot + ".docs"
    with tempfile.TemporaryDirectory() as tmp, open(snapshot, encoding="utf-8") as f:
        fonts = font_folder(tmp)
        for line in f:
            name, copy, data_digest, before = json.loads(line)
            count += 1
            with open(os.path.join(folder, copy), "rb") as doc:
                data = doc.read()
            if digest(data) != data_digest:
                differences += 1
                print("CHANGED %s: its saved copy %s no longer matches" % (name, copy))
                continue
            # Snapshots saved before messages dropped the folder's name.
            before = json.loads(without_folder(json.dumps(dict(before))))
            after = dict(outputs(data, fonts, tmp))
            for label in sorted(set(before) | set(after)):
                if before.get(label) != after.get(label):
                    differences += 1
                    print("DIFF %s / %s: %s" % (name, label, differing_pages(before.get(label), after.get(label))))
    print("%d documents, %d differing results" % (count, differences))
    return differences


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("save", "compare"):
        print(__doc__)
        sys.exit(2)
    if shutil.which("qpdf") is None:
        sys.exit("qpdf is needed to decode the pages' content streams")
    mode, snapshot, rest = sys.argv[1], sys.argv[2], sys.argv[3:]
    if mode == "save":
        save(snapshot, rest)
    else:
        sys.exit(1 if compare(snapshot) else 0)


if __name__ == "__main__":
    main()
