"""Type0 fonts without a font program or /ToUnicode whose /Encoding names one
of the older CJK predefined CMaps (GB-EUC-H, ETen-B5-H, 90ms-RKSJ-H,
KSCms-UHC-H, ...): the CMap splits the string into one- and two-byte codes
and gives their CIDs, and the font's character collection gives the text."""
import pathlib
import shutil
import subprocess
import unicodedata

import pypdfium2
import pytest

import zelvarn_core
from fixture_scripts import DATA, fixture_script, pdfium_text
from pdf_builder import make_pdf, stream

# Text per encoding; each line mixes one-byte codes (Latin, digits, the
# space, the colon) with two-byte ones where the CMap has both.
CHINESE_SIMPLIFIED = "Beijing: 北京 上海 2024"
CHINESE_TRADITIONAL = "Taipei: 臺北市 高雄 101"
JAPANESE = "Tokyo: 東京 大阪 7"
KOREAN = "Seoul: 서울 부산 11:30"

# CMap, collection, the bytes shown, the text they stand for. The bytes come
# from Python's codecs; the row-cell CMaps H and V take JIS X 0208 codes
# (EUC-JP with the high bits cleared) and no one-byte codes; CNS-EUC, for
# which Python has no codec, takes CNS 11643 plane 1 in EUC form.
def row_cell(text):
    return bytes(b & 0x7F for b in text.encode("euc_jp"))


CASES = [
    ("GB-EUC-H", "GB1", CHINESE_SIMPLIFIED.encode("gb2312"), CHINESE_SIMPLIFIED),
    ("GB-EUC-V", "GB1", "北京上海".encode("gb2312"), "北京上海"),
    ("GBpc-EUC-H", "GB1", CHINESE_SIMPLIFIED.encode("gb2312"), CHINESE_SIMPLIFIED),
    ("GBpc-EUC-V", "GB1", "北京上海".encode("gb2312"), "北京上海"),
    ("GBK-EUC-H", "GB1", "GBK: 北京欢迎您 龍鳳".encode("gbk"), "GBK: 北京欢迎您 龍鳳"),
    ("GBK-EUC-V", "GB1", "北京欢迎您龍".encode("gbk"), "北京欢迎您龍"),
    ("GBKp-EUC-H", "GB1", "GBK: 北京欢迎您 龍鳳".encode("gbk"), "GBK: 北京欢迎您 龍鳳"),
    ("GBKp-EUC-V", "GB1", "北京欢迎您龍".encode("gbk"), "北京欢迎您龍"),
    ("GBK2K-H", "GB1", "GB18030: 北京 龍鳳 7".encode("gb18030"), "GB18030: 北京 龍鳳 7"),
    ("GBK2K-V", "GB1", "北京龍鳳".encode("gb18030"), "北京龍鳳"),
    ("B5pc-H", "CNS1", CHINESE_TRADITIONAL.encode("big5"), CHINESE_TRADITIONAL),
    ("B5pc-V", "CNS1", "臺北市".encode("big5"), "臺北市"),
    ("ETen-B5-H", "CNS1", CHINESE_TRADITIONAL.encode("big5"), CHINESE_TRADITIONAL),
    ("ETen-B5-V", "CNS1", "臺北市".encode("big5"), "臺北市"),
    ("ETenms-B5-H", "CNS1", CHINESE_TRADITIONAL.encode("big5"), CHINESE_TRADITIONAL),
    ("ETenms-B5-V", "CNS1", "臺北市".encode("big5"), "臺北市"),
    ("HKscs-B5-H", "CNS1", "HK: 香港 嘅 2".encode("big5hkscs"), "HK: 香港 嘅 2"),
    ("HKscs-B5-V", "CNS1", "香港嘅".encode("big5hkscs"), "香港嘅"),
    ("CNS-EUC-H", "CNS1", b"CNS: \xc4\xa1\xc4\xa2", "CNS: 一乙"),
    ("CNS-EUC-V", "CNS1", b"\xc4\xa1\xc4\xa2", "一乙"),
    ("83pv-RKSJ-H", "Japan1", JAPANESE.encode("cp932"), JAPANESE),
    ("90ms-RKSJ-H", "Japan1", JAPANESE.encode("cp932"), JAPANESE),
    ("90ms-RKSJ-V", "Japan1", "東京大阪".encode("cp932"), "東京大阪"),
    ("90msp-RKSJ-H", "Japan1", JAPANESE.encode("cp932"), JAPANESE),
    ("90msp-RKSJ-V", "Japan1", "東京大阪".encode("cp932"), "東京大阪"),
    ("90pv-RKSJ-H", "Japan1", JAPANESE.encode("cp932"), JAPANESE),
    ("Add-RKSJ-H", "Japan1", JAPANESE.encode("cp932"), JAPANESE),
    ("Add-RKSJ-V", "Japan1", "東京大阪".encode("cp932"), "東京大阪"),
    ("Ext-RKSJ-H", "Japan1", JAPANESE.encode("cp932"), JAPANESE),
    ("Ext-RKSJ-V", "Japan1", "東京大阪".encode("cp932"), "東京大阪"),
    ("EUC-H", "Japan1", JAPANESE.encode("euc_jp"), JAPANESE),
    ("EUC-V", "Japan1", "東京大阪".encode("euc_jp"), "東京大阪"),
    ("H", "Japan1", row_cell("東京大阪"), "東京大阪"),
    ("V", "Japan1", row_cell("東京大阪"), "東京大阪"),
    ("KSC-EUC-H", "Korea1", KOREAN.encode("euc_kr"), KOREAN),
    ("KSC-EUC-V", "Korea1", "서울부산".encode("euc_kr"), "서울부산"),
    ("KSCpc-EUC-H", "Korea1", KOREAN.encode("euc_kr"), KOREAN),
    ("KSCms-UHC-H", "Korea1", "UHC: 똠방각하 11:30".encode("cp949"), "UHC: 똠방각하 11:30"),
    ("KSCms-UHC-V", "Korea1", "똠방각하".encode("cp949"), "똠방각하"),
    ("KSCms-UHC-HW-H", "Korea1", "HW: 똠방각하 7".encode("cp949"), "HW: 똠방각하 7"),
    ("KSCms-UHC-HW-V", "Korea1", "똠방각하".encode("cp949"), "똠방각하"),
]

SHARED_DATA = pathlib.Path(__file__).resolve().parents[3] / "shared" / "data" / "adobe-legacy-cmaps"


def cmap_pdf(encoding, ordering, shown, widths=""):
    content = b"BT /F0 20 Tf 40 300 Td <" + shown.hex().encode() + b"> Tj ET"
    objects = [
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 400] /Contents 4 0 R"
        " /Resources << /Font << /F0 5 0 R >> >> >>",
        stream("", content),
        "<< /Type /Font /Subtype /Type0 /BaseFont /CJKFont /Encoding /%s /DescendantFonts [6 0 R] >>" % encoding,
        "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /CJKFont /CIDSystemInfo << /Registry (Adobe)"
        " /Ordering (%s) /Supplement 2 >> /FontDescriptor 7 0 R /DW 1000 %s >>" % (ordering, widths),
        "<< /Type /FontDescriptor /FontName /CJKFont /Flags 4 /FontBBox [0 -120 1000 880] /ItalicAngle 0"
        " /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >>",
    ]
    return make_pdf(objects)


def pdfium_page_text(data):
    pdf = pypdfium2.PdfDocument(data)
    try:
        return pdf[0].get_textpage().get_text_range()
    finally:
        pdf.close()


def pdftotext_text(data, tmp_path):
    if shutil.which("pdftotext") is None:
        return None
    path = tmp_path / "cmap.pdf"
    path.write_bytes(data)
    return subprocess.run(["pdftotext", str(path), "-"], capture_output=True, text=True, check=True).stdout


def comparable(text):
    """Text without its blanks and breaks, compatibility forms folded (one
    peer gives the one-byte codes of GB-EUC-H as full-width letters)."""
    return "".join(unicodedata.normalize("NFKC", text).split())


def test_every_legacy_cmap_is_in_the_table():
    if not SHARED_DATA.is_dir():
        pytest.skip("no shared data folder beside the repository")
    assert sorted(name for name, *_ in CASES) == sorted(p.name for p in SHARED_DATA.iterdir())


@pytest.mark.parametrize("encoding, ordering, shown, text", CASES, ids=[c[0] for c in CASES])
def test_legacy_cmap_reads_as_the_peers_read(encoding, ordering, shown, text, tmp_path):
    data = cmap_pdf(encoding, ordering, shown)
    doc = zelvarn_core.Document(data)
    ours = doc.get_text_plain(0)
    vertical = encoding == "V" or encoding.endswith("-V")
    # A vertical CMap sets a column: one line, read from the top.
    lines = doc.get_dict(0)["blocks"][0]["lines"]
    assert len(lines) == 1
    if vertical:
        assert lines[0]["wmode"] == 1
        assert lines[0]["dir"] == pytest.approx((0.0, 1.0))
    assert ours == text
    # PDFium knows neither CNS-EUC nor Korean columns; pdftotext reads all.
    peers = [pdfium_page_text(data), pdftotext_text(data, tmp_path)]
    assert comparable(text) in [comparable(p) for p in peers if p is not None]


def test_widths_and_vertical_metrics_follow_the_cids():
    # /W gives CID 1 (the space, code 0x20) a width of 0 and CID 1050 (北,
    # B1B1 in GB-EUC-H) 2000 thousandths: the glyph after it starts two
    # font sizes on.
    shown = "北京".encode("gb2312")
    data = cmap_pdf("GB-EUC-H", "GB1", shown, "/W [1050 [2000]]")
    chars = [c for s in zelvarn_core.Document(data).get_rawdict(0)["blocks"][0]["lines"][0]["spans"]
             for c in s["chars"]]
    assert [c["c"] for c in chars] == ["北", "京"]
    assert chars[1]["origin"][0] - chars[0]["origin"][0] == pytest.approx(40.0)
    # The same CID's vertical displacement and origin from /W2 in a column:
    # two font sizes down the column, its top where it was.
    data = cmap_pdf("GB-EUC-V", "GB1", shown, "/W2 [1050 [-2000 500 1880]]")
    lines = zelvarn_core.Document(data).get_rawdict(0)["blocks"][0]["lines"]
    assert len(lines) == 1
    chars = [c for s in lines[0]["spans"] for c in s["chars"]]
    assert [c["c"] for c in chars] == ["北", "京"]
    assert chars[1]["origin"][1] - chars[0]["origin"][1] == pytest.approx(40.0)


def test_redaction_finds_the_glyphs_where_their_cid_widths_put_them():
    # 北 is 2000 thousandths wide by /W, so 京 starts at x 80 (display
    # space: the page is 400 high): a rectangle there removes 京 alone.
    shown = "北京".encode("gb2312")
    data = cmap_pdf("GB-EUC-H", "GB1", shown, "/W [1050 [2000]]")
    out = zelvarn_core.Document(data).redact_pages_bytes({0: [(82, 85, 98, 105)]})
    assert zelvarn_core.Document(out).get_text_plain(0) == "北"


def test_libharu_cjk_fonts_read_as_pdfium_reads():
    script = fixture_script("make_libharu_cjk")
    path = DATA / script.NAME
    ours = zelvarn_core.Document(str(path)).get_text_plain(0)
    expected = [text for text, *_ in script.LINES]
    assert ours.split("\n") == expected
    assert pdfium_text(path).split("\r\n") == expected
