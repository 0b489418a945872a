#!/usr/bin/env python3
"""Extracts a ZIP archive of WinZip AES-256 + LZMA entries: a reader independent of ours.

Usage: zip_aes_extract.py ARCHIVE PASSWORD OUTDIR   (OUTDIR "-": check every entry, write nothing)

Built from Python's zipfile (directory), hashlib (PBKDF2), hmac, the cryptography package (AES)
and lzma (raw LZMA1). Checks the password verifier, the authentication code, the LZMA header
and, for AE-1 entries, the CRC-32. Exits 2 on a wrong password, 3 on any other fault. Entries
are decoded in chunks, so one larger than memory can be checked.
"""
import hashlib
import hmac
import lzma
import os
import struct
import sys
import zipfile
import zlib

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def fail(code, message):
    print(message, file=sys.stderr)
    sys.exit(code)


CHUNK = 1 << 20


def aes_ctr_le(key, data, first_block):
    # WinZip AES: counter mode with a little-endian counter starting at 1.
    blocks = (len(data) + 15) // 16
    counters = b"".join(struct.pack("<QQ", i, 0) for i in range(first_block + 1, first_block + blocks + 1))
    enc = Cipher(algorithms.AES(key), modes.ECB()).encryptor()
    stream = enc.update(counters) + enc.finalize()
    n = len(data)
    return (int.from_bytes(data, "little") ^ int.from_bytes(stream[:n], "little")).to_bytes(n, "little")


def extract(zf, info, password, out):
    """Decodes one entry, writing its bytes to `out` (a file, or None to only check)."""
    extra = {}
    i = 0
    while i + 4 <= len(info.extra):
        tag, size = struct.unpack_from("<HH", info.extra, i)
        extra[tag] = info.extra[i + 4:i + 4 + size]
        i += 4 + size
    if info.compress_type != 99 or 0x9901 not in extra:
        fail(3, f"{info.filename}: not a WinZip AES entry")
    version, vendor, strength, method = struct.unpack("<H2sBH", extra[0x9901])
    if vendor != b"AE" or strength != 3 or method != 14:
        fail(3, f"{info.filename}: not AES-256 over LZMA")

    with open(zf.filename, "rb") as f:
        f.seek(info.header_offset)
        local = f.read(30)
        sig, _, _, _, _, _, _, _, _, name_len, extra_len = struct.unpack("<IHHHHHIIIHH", local)
        if sig != 0x04034B50:
            fail(3, "bad local header")
        f.seek(info.header_offset + 30 + name_len + extra_len)
        if info.compress_size < 28:
            fail(3, f"{info.filename}: too short")
        salt, verifier = f.read(16), f.read(2)
        derived = hashlib.pbkdf2_hmac("sha1", password, salt, 1000, 66)
        if derived[64:66] != verifier:
            fail(2, f"{info.filename}: wrong password")
        mac = hmac.new(derived[32:64], digestmod=hashlib.sha1)
        left = info.compress_size - 28
        done = 0  # encrypted bytes so far
        head = b""
        dec = None
        size = 0
        crc = 0
        while left > 0 or dec is not None and not dec.eof and not dec.needs_input:
            body = f.read(min(CHUNK, left))
            left -= len(body)
            mac.update(body)
            plain = aes_ctr_le(derived[:32], body, done // 16)
            done += len(body)
            if dec is None:
                head += plain
                if len(head) < 9:
                    continue
                _, _, props_size = struct.unpack_from("<BBH", head, 0)
                if props_size != 5:
                    fail(3, "bad LZMA header")
                props = head[4:9]
                lc_lp_pb = props[0]
                filt = {"id": lzma.FILTER_LZMA1, "dict_size": struct.unpack("<I", props[1:5])[0],
                        "lc": lc_lp_pb % 9, "lp": (lc_lp_pb // 9) % 5, "pb": lc_lp_pb // 45}
                dec = lzma.LZMADecompressor(format=lzma.FORMAT_RAW, filters=[filt])
                plain = head[9:]
            data = dec.decompress(plain, max_length=16 * CHUNK)
            while True:
                size += len(data)
                crc = zlib.crc32(data, crc)
                if out is not None:
                    out.write(data)
                if dec.eof or dec.needs_input:
                    break
                data = dec.decompress(b"", max_length=16 * CHUNK)
        if mac.digest()[:10] != f.read(10):
            fail(3, f"{info.filename}: authentication code mismatch")
    if dec is None or not dec.eof:
        fail(3, f"{info.filename}: LZMA stream not ended")
    if size != info.file_size:
        fail(3, f"{info.filename}: size {size} != {info.file_size}")
    if version == 1 and crc != info.CRC:
        fail(3, f"{info.filename}: CRC mismatch")


def main():
    archive, password, outdir = sys.argv[1], os.fsencode(sys.argv[2]), sys.argv[3]
    with zipfile.ZipFile(archive) as zf:
        for info in zf.infolist():
            if outdir == "-":
                extract(zf, info, password, None)
                continue
            target = os.path.join(outdir, info.filename)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as out:
                extract(zf, info, password, out)


if __name__ == "__main__":
    main()
