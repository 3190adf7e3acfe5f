"""Shrinks a fuzz finding while the driver still fails at the same place.

    python3 tools/fuzz/minimize.py [--slow MS] DRIVER INPUT [OUTPUT]

The failure's place is the first sanitizer or driver line of the replay's
error output with its source location (file:line), kept across the shrinking.
With --slow, the failure is a replay slower than MS milliseconds.
Removes chunks (halving their size down to one byte), then tries to replace
runs of digits by shorter ones. Writes OUTPUT (default INPUT.min).
"""
import re
import subprocess
import sys

args = sys.argv[1:]
slow_ms = None
if args[:1] == ["--slow"]:
    slow_ms = int(args[1])
    args = args[2:]
driver, path = args[0], args[1]
out_path = args[2] if len(args) > 2 else path + ".min"
PLACE = re.compile(rb"(runtime error|ERROR: AddressSanitizer|fuzz_extract: (?!input)|ERROR: LeakSanitizer)")
FRAME = re.compile(rb"#\d+ 0x[0-9a-f]+ in (\S+) (\S+/src/\S+:\d+)")


def signature(data: bytes):
    with open(out_path + ".try", "wb") as f:
        f.write(data)
    try:
        r = subprocess.run([driver, out_path + ".try"], capture_output=True, timeout=60)
    except subprocess.TimeoutExpired:
        return b"slow" if slow_ms is not None else b"timeout"
    if slow_ms is not None:
        m = re.search(rb", (\d+) ms", r.stdout)
        return b"slow" if r.returncode != 0 or (m and int(m.group(1)) > slow_ms) else None
    if r.returncode == 0:
        return None
    err = r.stderr
    m = PLACE.search(err)
    if not m:
        return b"rc%d" % r.returncode
    line = err[err.rfind(b"\n", 0, m.start()) + 1:err.find(b"\n", m.start())]
    line = re.sub(rb"0x[0-9a-f]+|\d+ (bytes|ms)|==\d+==|byte at index \d+: 0x[0-9A-F]+", b"", line)
    frame = FRAME.search(err, m.start())
    return line + (b" @" + frame.group(2) if frame and b"runtime error" not in line else b"")


data = open(path, "rb").read()
want = signature(data)
if want is None:
    sys.exit("minimize: the input does not fail")
print("minimize: signature", want.decode(errors="replace"))
chunk = max(1, len(data) // 2)
while chunk >= 1:
    i = 0
    changed = False
    while i < len(data):
        candidate = data[:i] + data[i + chunk:]
        if candidate and signature(candidate) == want:
            data = candidate
            changed = True
        else:
            i += chunk
    if not changed:
        chunk //= 2
for m in list(re.finditer(rb"\d{2,}", data))[::-1]:
    for shorter in (b"0", b"1", m.group()[:1]):
        candidate = data[:m.start()] + shorter + data[m.end():]
        if signature(candidate) == want:
            data = candidate
            break
open(out_path, "wb").write(data)
print("minimize: %d bytes -> %s" % (len(data), out_path))
