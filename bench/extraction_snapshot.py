"""Snapshot of every text result over a varied corpus, for checking that a
speed change leaves all output byte for byte as it was.

    python3 bench/extraction_snapshot.py save /tmp/before.json [pdf ...]
    python3 bench/extraction_snapshot.py compare /tmp/before.json [pdf ...]

The corpus is generated here (deterministically): overprinted and fake-bold
text, random glyph soups with many near and exact duplicates, degenerate and
rotated matrices, right-to-left and vertical text, ligatures and marks, form
XObjects, several fonts, object streams; plus examples/sample.pdf, its
pdftocairo rewrite and ReportLab documents when those tools are present, the
PDFs of tests/python/data, and any PDF named on the command line. Every result of every text method is
recorded as text (Python reprs keep floats exact).
"""
import hashlib
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "python"))
sys.path.insert(0, HERE)
from pdf_builder import make_pdf, stream  # noqa: E402

import zelvarn_core  # noqa: E402

HELVETICA = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
TIMES = "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold /Encoding /WinAnsiEncoding >>"


def document(pages, shared_objects, resources):
    """pages: list of content bytes; shared_objects appended after the pages
    (numbers 3 + 2*len(pages) onward); resources: text with {N} for the first
    shared object number."""
    first_shared = 3 + 2 * len(pages)
    objects = ["<< /Type /Catalog /Pages 2 0 R >>", None]
    kids = []
    for content in pages:
        number = len(objects) + 1
        kids.append("%d 0 R" % number)
        objects.append(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R /Resources %s >>"
            % (number + 1, resources.replace("{N}", str(first_shared)).replace("{N1}", str(first_shared + 1))
               .replace("{N2}", str(first_shared + 2)).replace("{N3}", str(first_shared + 3))
               .replace("{N4}", str(first_shared + 4)).replace("{N5}", str(first_shared + 5)))
        )
        objects.append(stream("/Filter /FlateDecode", zlib.compress(content)))
    objects[1] = "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(kids), len(kids))
    objects.extend(shared_objects)
    return make_pdf(objects)


def tounicode_cmap(pairs):
    body = "".join("<%04X> <%04X>\n" % (code, cp) for code, cp in pairs)
    text = (
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
        "%d beginbfchar\n%sendbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end\n"
        % (len(pairs), body)
    )
    return stream("", text.encode())


def random_soup(seed, pages=4):
    """Glyphs at random places, sizes and matrices, many drawn twice."""
    rng = random.Random(seed)
    alphabet = b"aaeeio  lfi-.\x95AB"
    contents = []
    for _ in range(pages):
        ops = [b"BT"]
        placed = []
        for _ in range(rng.randint(50, 400)):
            r = rng.random()
            if placed and r < 0.35:
                # Again at (nearly) the same place, maybe another colour or font.
                font, size, x, y, text = rng.choice(placed)
                x += rng.choice([0, 0, 0.05, -0.2, 0.4, 1.5, 0.0999]) * size
                y += rng.choice([0, 0, 0.05, -0.09, 0.3]) * size
                if rng.random() < 0.3:
                    font = rng.choice([b"F1", b"F2"])
            else:
                font = rng.choice([b"F1", b"F1", b"F2"])
                size = rng.choice([10, 10, 12, 7.5, 0.5, 30, 1e-5, 0, 400])
                x = rng.choice([rng.uniform(0, 600), round(rng.uniform(0, 600)), 72])
                y = rng.choice([rng.uniform(0, 800), 700 - 12 * rng.randint(0, 50)])
                text = bytes(rng.choice(alphabet) for _ in range(rng.randint(1, 12)))
                placed.append((font, size, x, y, text))
            colour = rng.choice([b"0 g", b"1 0 0 rg", b"0 0 1 rg"])
            kind = rng.random()
            if kind < 0.1:
                angle = rng.choice([(0, 1, -1, 0), (0.7071, 0.7071, -0.7071, 0.7071), (-1, 0, 0, -1), (1, 0, 0.3, 1)])
                ops.append(b"%s /%s %g Tf %g %g %g %g %g %g Tm (%s) Tj" % (
                    colour, font, size, angle[0], angle[1], angle[2], angle[3], x, y, text))
            elif kind < 0.15:
                ops.append(b"%s /%s %g Tf 1 0 0 1 %g %g Tm [(%s) -300 (%s) 120 (%s)] TJ" % (
                    colour, font, size, x, y, text, text[::-1], text))
            elif kind < 0.18:
                ops.append(b"%s /%s %g Tf 0 0 0 0 %g %g Tm (%s) Tj" % (colour, font, size, x, y, text))
            else:
                ops.append(b"%s /%s %g Tf 1 0 0 1 %g %g Tm (%s) Tj" % (colour, font, size, x, y, text))
        ops.append(b"ET")
        contents.append(b"\n".join(ops))
    return document(contents, [HELVETICA, TIMES], "<< /Font << /F1 {N} 0 R /F2 {N1} 0 R >> >>")


def overprint_document():
    """Fake bold, overprinted spaces, coloured overprints, repeated lines."""
    pages = []
    ops = [b"BT /F1 12 Tf"]
    for i in range(30):
        y = 740 - 20 * i
        line = b"Overprint line %d with spaces" % i
        ops.append(b"0 g 1 0 0 1 72 %d Tm (%s) Tj" % (y, line))
        if i % 3 == 0:
            ops.append(b"1 0 0 rg 1 0 0 1 72.3 %d Tm (%s) Tj" % (y, line))  # fake bold
        if i % 4 == 1:
            ops.append(b"0 0 1 rg 1 0 0 1 72 %d Tm (%s) Tj" % (y, line[:9]))
        if i % 5 == 2:
            ops.append(b"1 0 0 1 300 %d Tm (   ) Tj 1 0 0 1 300 %d Tm (   ) Tj" % (y, y))
    ops.append(b"ET")
    pages.append(b"\n".join(ops))
    # Many identical pages of the bench's kind, with every line drawn twice.
    words = b"lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor"
    for p in range(3):
        ops = [b"BT /F1 10 Tf 12 TL 40 780 Td"]
        for line in range(60):
            ops.append(b"(%s %d %d) Tj" % (words, p, line))
            if (line + p) % 2 == 0:
                ops.append(b"(%s %d %d) Tj" % (words, p, line))
            ops.append(b"T*")
        ops.append(b"ET")
        pages.append(b"\n".join(ops))
    return document(pages, [HELVETICA], "<< /Font << /F1 {N} 0 R >> >>")


def type0_document():
    """Identity-H right-to-left text drawn both ways, Identity-V vertical
    text, ligatures, combining marks and form XObjects."""
    hebrew = [(1 + i, 0x05D0 + i) for i in range(20)]
    arabic = [(40 + i, 0x0627 + i) for i in range(20)]
    latin = [(80 + i, 0x41 + i) for i in range(26)] + [(120, 0xFB01), (121, 0x0301), (122, 0x20), (123, 0x2D)]
    cjk = [(200 + i, 0x4E00 + i) for i in range(20)]
    cmap_pairs = hebrew + arabic + latin + cjk
    def hexs(codes):
        return b"<" + b"".join(b"%04X" % c for c in codes) + b">"
    pages = []
    ops = [b"BT /H 14 Tf"]
    ops.append(b"1 0 0 1 400 700 Tm [%s -1200 %s] TJ" % (hexs([1, 2, 3]), hexs([4, 5])))
    for i in range(8):
        # Leftward: each glyph placed by explicit matrices right to left.
        for k in range(6):
            ops.append(b"1 0 0 1 %g %d Tm %s Tj" % (500 - 9 * k, 650 - 20 * i, hexs([1 + (k + i) % 20])))
        # Rightward (visual order), mixed with Latin.
        ops.append(b"1 0 0 1 72 %d Tm %s Tj" % (650 - 20 * i, hexs([40 + i, 41 + i, 122, 80 + i, 81 + i, 122, 1 + i, 2 + i])))
    ops.append(b"1 0 0 1 72 400 Tm %s Tj" % hexs([80, 120, 85, 121, 86, 122, 90, 123]))
    ops.append(b"1 0 0 1 72 385 Tm %s Tj" % hexs([200, 201, 80, 122, 81]))
    ops.append(b"ET")
    ops.append(b"BT /V 16 Tf 1 0 0 1 560 700 Tm %s Tj 1 0 0 1 540 700 Tm %s Tj ET" % (
        hexs(list(range(200, 212))), hexs([80, 81, 82, 200, 201])))
    ops.append(b"q 1 0 0 1 50 100 cm /Fm1 Do Q q 0.5 0 0 0.5 300 100 cm /Fm1 Do Q /Fm1 Do")
    pages.append(b"\n".join(ops))
    pages.append(b"BT /V 12 Tf 0 1 -1 0 300 300 Tm %s Tj ET /Fm2 Do" % hexs(list(range(200, 220))))
    first = 3 + 2 * len(pages)
    n_h, n_v, n_cid, n_tu, n_f1, n_form, n_form2 = range(first, first + 7)
    shared = [
        "<< /Type /Font /Subtype /Type0 /BaseFont /Uni /Encoding /Identity-H /DescendantFonts [%d 0 R] /ToUnicode %d 0 R >>" % (n_cid, n_tu),
        "<< /Type /Font /Subtype /Type0 /BaseFont /UniV /Encoding /Identity-V /DescendantFonts [%d 0 R] /ToUnicode %d 0 R >>" % (n_cid, n_tu),
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Uni /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 600 /W [1 [500 520 540] 200 230 900] /W2 [200 [-1000 450 880]] >>",
        tounicode_cmap(cmap_pairs),
        HELVETICA,
        stream("/Type /XObject /Subtype /Form /BBox [0 0 500 300] /Resources << /Font << /F1 %d 0 R >> >>" % n_f1,
               b"BT /F1 11 Tf 10 10 Td (Form text inside) Tj 0 14 Td (Form text inside) Tj ET"),
        stream("/Type /XObject /Subtype /Form /BBox [0 0 600 800] /Resources << /XObject << /In %d 0 R >> /Font << /F1 %d 0 R >> >>" % (n_form, n_f1),
               b"BT /F1 9 Tf 20 20 Td (Outer form) Tj ET /In Do q 2 0 0 2 0 0 cm /In Do Q"),
    ]
    resources = "<< /Font << /H %d 0 R /V %d 0 R /F1 %d 0 R >> /XObject << /Fm1 %d 0 R /Fm2 %d 0 R >> >>" % (
        n_h, n_v, n_f1, n_form, n_form2)
    objects = ["<< /Type /Catalog /Pages 2 0 R >>", None]
    kids = []
    for content in pages:
        number = len(objects) + 1
        kids.append("%d 0 R" % number)
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R /Resources %s >>" % (number + 1, resources))
        objects.append(stream("", content))
    objects[1] = "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(kids), len(kids))
    objects.extend(shared)
    return make_pdf(objects)


def reportlab_document(path):
    from reportlab.lib.pagesizes import A4
    from reportlab.pdfbase import pdfmetrics
    from reportlab.pdfbase.ttfonts import TTFont
    from reportlab.pdfgen import canvas

    fonts = {
        "DejaVu": "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "DejaVuMono": "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
        "Hebrew": "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf",
        "Arabic": "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
    }
    available = {}
    for name, file in fonts.items():
        if os.path.exists(file):
            pdfmetrics.registerFont(TTFont(name, file))
            available[name] = name
    rng = random.Random(7)
    c = canvas.Canvas(path, pagesize=A4)
    words = "the quick brown fox jumps over lazy dogs financial statement total 1,234.56 résumé naïve".split()
    for page in range(6):
        y = 800
        for line in range(45):
            font = rng.choice(["Helvetica", "Times-Roman", "Courier-Bold", "Helvetica-Oblique"] + list(available))
            size = rng.choice([8, 9, 10, 11, 14])
            text = " ".join(rng.choice(words) for _ in range(rng.randint(3, 10)))
            if font == "Hebrew":
                text = "שלום עולם " + text[:10] + " ספר"
            elif font == "Arabic":
                text = "مرحبا بالعالم 123"
            c.setFont(font, size)
            c.setFillColorRGB(rng.random() < 0.8 and 0 or 0.5, 0, 0)
            x = rng.choice([40, 40, 60, 300])
            c.drawString(x, y, text)
            if line % 7 == 0:
                c.drawString(x + 0.25, y, text)  # fake bold
            y -= size * 1.3
            if y < 40:
                break
        c.saveState()
        c.translate(500, 300)
        c.rotate(90)
        c.setFont("Helvetica", 12)
        c.drawString(0, 0, "Rotated margin note %d" % page)
        c.restoreState()
        c.showPage()
    c.save()


def corpus(extra_paths):
    """(name, bytes) pairs."""
    items = []
    sample = os.path.join(ROOT, "examples", "sample.pdf")
    with open(sample, "rb") as f:
        items.append(("sample.pdf", f.read()))
    items.append(("overprint", overprint_document()))
    items.append(("type0", type0_document()))
    for seed in range(6):
        items.append(("soup-%d" % seed, random_soup(seed)))
    from bench_text import synthetic_pdf
    items.append(("synthetic-8", synthetic_pdf(8)))
    tmp = tempfile.mkdtemp()
    try:
        try:
            rl = os.path.join(tmp, "rl.pdf")
            reportlab_document(rl)
            with open(rl, "rb") as f:
                items.append(("reportlab", f.read()))
        except ImportError:
            print("reportlab missing: its documents are left out", file=sys.stderr)
        derived = []
        for name, data in list(items):
            if name not in ("sample.pdf", "reportlab", "type0", "overprint"):
                continue
            src = os.path.join(tmp, name + ".in.pdf")
            with open(src, "wb") as f:
                f.write(data)
            if shutil.which("pdftocairo"):
                out = os.path.join(tmp, name + ".cairo.pdf")
                if subprocess.run(["pdftocairo", "-pdf", src, out], capture_output=True).returncode == 0:
                    with open(out, "rb") as f:
                        derived.append((name + "+cairo", f.read()))
            if shutil.which("qpdf"):
                out = os.path.join(tmp, name + ".objstm.pdf")
                subprocess.run(["qpdf", "--object-streams=generate", src, out], capture_output=True)
                if os.path.exists(out):
                    with open(out, "rb") as f:
                        derived.append((name + "+objstm", f.read()))
        items.extend(derived)
    finally:
        shutil.rmtree(tmp)
    data_dir = os.path.join(ROOT, "tests", "python", "data")
    fixtures = sorted(os.path.join(data_dir, n) for n in os.listdir(data_dir)) if os.path.isdir(data_dir) else []
    for path in fixtures + list(extra_paths):
        if not path.endswith(".pdf"):
            continue
        with open(path, "rb") as f:
            items.append((os.path.basename(path), f.read()))
    return items


def results(data):
    """Every text result of one document, as (label, text) pairs, one at a
    time: a long manual's results are not all held at once."""
    try:
        doc = zelvarn_core.Document(data)
    except RuntimeError as error:
        yield ("open", "RuntimeError: %s" % error)
        return
    n = doc.page_count()
    yield ("page_count", str(n))
    yield ("all_text", doc.get_all_text())
    yield ("all_json_chars_sort", doc.get_all_dicts_json(True, True))
    yield ("all_json", doc.get_all_dicts_json(False, False))
    for i in range(n):
        yield ("plain %d" % i, doc.get_text_plain(i))
        yield ("plain sorted %d" % i, doc.get_text_plain(i, True))
        yield ("extract_text %d" % i, doc.extract_text(i))
        yield ("json chars %d" % i, doc.get_json(i, True, False))
        yield ("json sorted %d" % i, doc.get_json(i, False, True))
        yield ("rawdict %d" % i, repr(doc.get_rawdict(i)))
        yield ("rawdict sorted %d" % i, repr(doc.get_rawdict(i, True)))
        yield ("dict sorted %d" % i, repr(doc.get_dict(i, True)))
        yield ("dict %d" % i, repr(doc.get_dict(i)))
        yield ("blocks %d" % i, repr(doc.get_blocks(i)))
        yield ("blocks sorted %d" % i, repr(doc.get_blocks(i, True)))
        yield ("fonts %d" % i, repr(sorted(doc.get_page_font_basenames(i).items())))
        yield ("rect %d" % i, repr(doc.page_rect(i)))


# Results longer than this are kept as a digest, so a snapshot of long
# manuals stays small; a short result is kept whole to show where it differs.
WHOLE_LIMIT = 4096


def kept(text):
    if len(text) <= WHOLE_LIMIT:
        return text
    digest = hashlib.sha256(text.encode("utf-8", "surrogatepass")).hexdigest()
    return "sha256:%s len=%d head=%r" % (digest, len(text), text[:120])


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("save", "compare"):
        print(__doc__)
        sys.exit(2)
    mode, snapshot = sys.argv[1], sys.argv[2]
    items = corpus(sys.argv[3:])
    if mode == "save":
        total = 0
        with open(snapshot, "w", encoding="utf-8") as f:
            for name, data in items:
                res = [[label, kept(text)] for label, text in results(data)]
                total += len(res)
                f.write(json.dumps([name, res], ensure_ascii=False) + "\n")
        print("saved %d documents, %d results" % (len(items), total))
        return
    saved = {}
    with open(snapshot, encoding="utf-8") as f:
        for line in f:
            name, res = json.loads(line)
            saved[name] = {label: text for label, text in res}
    differences = 0
    names = set()
    changed = {}
    for name, data in items:
        names.add(name)
        before = saved.get(name, {})
        after = {label: kept(text) for label, text in results(data)}
        for label in sorted(set(before) | set(after)):
            if before.get(label) != after.get(label):
                differences += 1
                changed[name] = changed.get(name, 0) + 1
                if differences <= 20:
                    a, b = before.get(label) or "", after.get(label) or ""
                    at = next((k for k in range(min(len(a), len(b))) if a[k] != b[k]), min(len(a), len(b)))
                    print("DIFF %s / %s at %d: %r | %r" % (name, label, at, a[at - 60:at + 60], b[at - 60:at + 60]))
    for name in sorted(set(saved) - names):
        differences += 1
        print("MISSING %s" % name)
    for name, count in sorted(changed.items()):
        print("CHANGED %s: %d results" % (name, count))
    print("%d documents, %d differing results" % (len(items), differences))
    sys.exit(1 if differences else 0)


if __name__ == "__main__":
    main()
