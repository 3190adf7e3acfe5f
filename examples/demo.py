"""Opens a PDF with zelvarn_core, prints what the module can tell about it,
saves a copy with a line of text inserted on its first page, and shows the
first page's text before and after a word of it is redacted."""
import json
import os
import sys
import tempfile

import zelvarn_core


def word_box(doc, page_index: int, word: str):
    """The display-space box of the first occurrence of `word` on the page, or None."""
    for block in doc.get_rawdict(page_index)["blocks"]:
        for line in block.get("lines", []):
            chars = [ch for span in line["spans"] for ch in span["chars"]]
            at = "".join(ch["c"] for ch in chars).find(word)
            if at >= 0:
                boxes = [ch["bbox"] for ch in chars[at : at + len(word)]]
                return (min(b[0] for b in boxes), min(b[1] for b in boxes),
                        max(b[2] for b in boxes), max(b[3] for b in boxes))
    return None


# Debian's fonts-dejavu-core (scripts/setup.sh installs it). Every .ttf/.otf
# file of a font folder is loaded, so the demo's folder links just two.
DEJAVU = "/usr/share/fonts/truetype/dejavu"


def insert_line(doc: "zelvarn_core.Document", out_path: str) -> None:
    width = doc.page_rect(0)[2]
    request = {"0": [{"text": "Inserted by zelvarn_core: Grüße, naïve café", "rect": [72, 36, width - 72, 60],
                      "size": 14, "color": [200, 30, 30], "bold": True}]}
    with tempfile.TemporaryDirectory() as fonts_dir:
        for name in ("DejaVuSans.ttf", "DejaVuSans-Bold.ttf"):
            os.symlink(os.path.join(DEJAVU, name), os.path.join(fonts_dir, name))
        data = doc.insert_text_to_pages_json(json.dumps(request), fonts_dir)  # prints its phase times
    with open(out_path, "wb") as f:
        f.write(data)
    first_line = zelvarn_core.Document(data).get_text_plain(0, sort=True).split("\n")[0]
    print(f"saved {out_path} ({len(data)} bytes); its first line now reads {first_line!r}")


def main(path: str, out_path: str) -> None:
    doc = zelvarn_core.Document(path)
    print(f"{path}: {doc.page_count()} page(s), encrypted: {doc.is_encrypted()}")
    with open(path, "rb") as f:
        from_bytes = zelvarn_core.Document(f.read())
    print(f"opened again from bytes: {from_bytes.page_count()} page(s)")
    for i in range(doc.page_count()):
        print(f"--- page {i + 1} text (blocks sorted by position) ---")
        print(doc.get_text_plain(i, sort=True))
        print(f"fonts: {sorted(doc.get_page_font_basenames(i).values())}")
    first_span = doc.get_dict(0)["blocks"][0]["lines"][0]["spans"][0]
    print(f"first span: {first_span['text']!r} in {first_span['font']} {first_span['size']:g}pt at {first_span['origin']}")
    image = doc.render_page(0, 0.5)
    print(f"page 1 rendered at half size: {image['width']} x {image['height']} RGBA pixels")
    for drawing in doc.get_drawings(0):
        print(f"page 1 {drawing['type']}: {len(drawing['path'])} path items in {drawing['scissor_clip']}")
    insert_line(doc, out_path)

    # Redaction: the glyphs under the rectangle are removed from the page's
    # content; the rest of the text stays exactly where it was.
    box = word_box(doc, 0, "12.50")
    if box is not None:
        redacted = zelvarn_core.Document(doc.redact_pages_bytes({0: [box]}))
        print(f"--- page 1 text before redacting '12.50' at {tuple(round(v, 1) for v in box)} ---")
        print(doc.get_text_plain(0, sort=True))
        print("--- page 1 text after ---")
        print(redacted.get_text_plain(0, sort=True))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "examples/sample.pdf",
         sys.argv[2] if len(sys.argv) > 2 else "sample-with-text.pdf")
