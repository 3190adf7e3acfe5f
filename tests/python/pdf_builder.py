"""Small PDFs written as text for the tests: objects are visible, offsets and
stream lengths are filled in here."""


def stream(dictionary: str, data: bytes) -> bytes:
    """An object body holding a stream: `dictionary` is the text inside << >>."""
    return b"<< " + dictionary.encode() + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def make_pdf(objects: list) -> bytes:
    """Objects numbered from 1 in list order (str or bytes bodies); object 1 is the catalog."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        if isinstance(body, str):
            body = body.encode()
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def pages_pdf(pages: list) -> bytes:
    """One page per entry: (width, height, content bytes[, extra page dictionary text])."""
    objects = ["<< /Type /Catalog /Pages 2 0 R >>", None]
    kids = []
    for page in pages:
        width, height, content = page[:3]
        extra = page[3] if len(page) > 3 else ""
        page_number = len(objects) + 1
        kids.append("%d 0 R" % page_number)
        objects.append(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %g %g] /Contents %d 0 R %s >>"
            % (width, height, page_number + 1, extra)
        )
        objects.append(stream("", content))
    objects[1] = "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(kids), len(kids))
    return make_pdf(objects)


def page_pdf(width: float, height: float, content: bytes = b"", extra: str = "") -> bytes:
    return pages_pdf([(width, height, content, extra)])
