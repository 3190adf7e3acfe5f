"""Writes small PDFs with embedded fonts (TrueType subsets, a Type 1 font,
vertical and right-to-left text, several pages) for the fuzz seeds; run by
make_seeds.sh. Needs ReportLab; prints nothing and writes nothing without it.

    python3 tools/fuzz/font_seeds.py OUT_DIR
"""
import pathlib
import sys

try:
    from reportlab.pdfbase import pdfmetrics
    from reportlab.pdfbase.ttfonts import TTFont
    from reportlab.pdfgen import canvas
except ImportError:
    sys.exit(0)

out = pathlib.Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)

TTF = {
    "DejaVu": "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "DejaVuSerif": "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Italic.ttf",
    "LiberationSans": "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
    "LiberationMono": "/usr/share/fonts/truetype/liberation/LiberationMono-Bold.ttf",
}
TYPE1 = ("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm",
         "/usr/share/fonts/X11/Type1/NimbusSans-Regular.pfb")

fonts = []
for name, path in TTF.items():
    if pathlib.Path(path).exists():
        pdfmetrics.registerFont(TTFont(name, path))
        fonts.append(name)
if all(pathlib.Path(p).exists() for p in TYPE1):
    face = pdfmetrics.EmbeddedType1Face(*TYPE1)
    pdfmetrics.registerTypeFace(face)
    pdfmetrics.registerFont(pdfmetrics.Font("NimbusSansEmbedded", face.name, "WinAnsiEncoding"))
    fonts.append("NimbusSansEmbedded")

LINES = [
    "Plain ASCII text, office flow fi fl ff.",
    "Ελληνικά και Кириллица, Ünïcödé — “quotes” …",
    "שלום עולם مرحبا بالعالم 123",
    "Hyphen-\nated words and\ttabs   spaces",
]

for index, font in enumerate(fonts):
    path = out / ("fonts-%d-%s.pdf" % (index, font))
    c = canvas.Canvas(str(path), pagesize=(300, 200), pageCompression=index % 2)
    for page in range(2):
        y = 170
        for line in LINES:
            c.setFont(font, 9 + page * 3)
            c.drawString(10, y, line)
            y -= 20
        c.saveState()
        c.translate(150, 60)
        c.rotate(30 + 60 * page)
        c.setFillColorRGB(0.1 * index, 0.5, 0.2)
        c.drawString(0, 0, "rotated %d" % page)
        c.restoreState()
        c.setFont("Helvetica", 7)
        c.drawString(10, 10, "standard font page %d" % page)
        c.showPage()
    c.save()
