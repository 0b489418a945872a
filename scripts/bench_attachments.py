#!/usr/bin/env python3
"""Writes a folder of bill attachments like an office's for the backup benchmark: scans
(JPEG-like, incompressible), PDFs (text objects around image streams), CSV exports, zips,
a few videos and one large bundle; the names are bill id / file as the app stores them.
Usage: bench_attachments.py DIR [TOTAL_MB]. Deterministic for a given TOTAL_MB."""
import os
import random
import sys

out = sys.argv[1]
total = int(sys.argv[2]) * 1_000_000 if len(sys.argv) > 2 else 527_000_000
rng = random.Random(21)


def noise(n):
    return rng.randbytes(n)


def text(n):
    words = ["Customs", "duty", "AWB", "Chattogram", "port", "clearing", "CTN", "KG", "invoice",
             "taka", "freight", "LC", "HS-code", "8471.30", "import", "agent", "বিল", "শুল্ক"]
    parts, size = [], 0
    while size < n:
        line = ",".join([str(rng.randint(1, 99999)), rng.choice(words), rng.choice(words),
                         f"{rng.random() * 100000:.2f}", "2026-0%d-1%d" % (rng.randint(1, 9), rng.randint(0, 9))])
        parts.append(line)
        size += len(line.encode()) + 1
    return ("\n".join(parts)).encode()[:n]


def pdf(n):
    body, size = [b"%PDF-1.4\n"], 9
    while size < n:
        chunk = text(rng.randint(2_000, 8_000)) if rng.random() < 0.3 else noise(rng.randint(20_000, 200_000))
        body.append(b"<< /Length %d >>\nstream\n" % len(chunk) + chunk + b"\nendstream\n")
        size += len(body[-1])
    return b"".join(body)[:n]


kinds = [  # (share of files, extension, maker, size range)
    (0.55, "jpg", lambda n: b"\xff\xd8\xff\xe0" + noise(n - 4), (40_000, 350_000)),  # scans
    (0.25, "pdf", pdf, (30_000, 500_000)),
    (0.12, "csv", text, (3_000, 200_000)),
    (0.08, "zip", lambda n: b"PK\x03\x04" + noise(n - 4), (30_000, 700_000)),
]
written = 0
big = [("bundle.pdf", 32_000_000, pdf), ("video.mp4", 24_000_000, noise), ("clip.mp4", 9_000_000, noise)]
bill = 0
files = []
while written < total:
    bill += 1
    for _ in range(rng.randint(1, 4)):
        r, acc = rng.random(), 0.0
        for share, ext, maker, (lo, hi) in kinds:
            acc += share
            if r <= acc:
                break
        n = rng.randint(lo, hi)
        files.append((bill, "scan-%d.%s" % (len(files), ext), n, maker))
        written += n
# the big ones land late in the order, as real bundles do
for i, (name, n, maker) in enumerate(big):
    files.insert(len(files) * (7 + i) // 10, (bill - 50 + i * 20, name, n, maker))
for bill_id, name, n, maker in files:
    d = os.path.join(out, "bill-%06d" % bill_id)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(maker(n))
print(len(files), "files")
