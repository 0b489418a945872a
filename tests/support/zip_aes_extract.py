#!/usr/bin/env python3
"""Extracts a ZIP archive of WinZip AES-256 + LZMA entries: a reader independent of ours.

Usage: zip_aes_extract.py ARCHIVE PASSWORD OUTDIR

Built from Python's zipfile (directory), hashlib (PBKDF2), hmac, the cryptography package (AES)
and lzma (raw LZMA1). Checks the password verifier, the authentication code, the LZMA header
and, for AE-1 entries, the CRC-32. Exits 2 on a wrong password, 3 on any other fault.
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


def aes_ctr_le(key, data):
    # WinZip AES: counter mode with a little-endian counter starting at 1.
    blocks = (len(data) + 15) // 16
    counters = b"".join(struct.pack("<QQ", i, 0) for i in range(1, blocks + 1))
    enc = Cipher(algorithms.AES(key), modes.ECB()).encryptor()
    stream = enc.update(counters) + enc.finalize()
    n = len(data)
    return (int.from_bytes(data, "little") ^ int.from_bytes(stream[:n], "little")).to_bytes(n, "little")


def extract(zf, info, password):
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
        raw = f.read(info.compress_size)

    salt, verifier, body, mac = raw[:16], raw[16:18], raw[18:-10], raw[-10:]
    derived = hashlib.pbkdf2_hmac("sha1", password, salt, 1000, 66)
    if derived[64:66] != verifier:
        fail(2, f"{info.filename}: wrong password")
    if hmac.new(derived[32:64], body, hashlib.sha1).digest()[:10] != mac:
        fail(3, f"{info.filename}: authentication code mismatch")
    plain = aes_ctr_le(derived[:32], body)

    _, _, props_size = struct.unpack_from("<BBH", plain, 0)
    if props_size != 5:
        fail(3, "bad LZMA header")
    props = plain[4:9]
    lc_lp_pb = props[0]
    filt = {"id": lzma.FILTER_LZMA1, "dict_size": struct.unpack("<I", props[1:5])[0],
            "lc": lc_lp_pb % 9, "lp": (lc_lp_pb // 9) % 5, "pb": lc_lp_pb // 45}
    dec = lzma.LZMADecompressor(format=lzma.FORMAT_RAW, filters=[filt])
    data = dec.decompress(plain[9:])
    if len(data) != info.file_size:
        fail(3, f"{info.filename}: size {len(data)} != {info.file_size}")
    if version == 1 and zlib.crc32(data) != info.CRC:
        fail(3, f"{info.filename}: CRC mismatch")
    return data


def main():
    archive, password, outdir = sys.argv[1], os.fsencode(sys.argv[2]), sys.argv[3]
    with zipfile.ZipFile(archive) as zf:
        for info in zf.infolist():
            data = extract(zf, info, password)
            target = os.path.join(outdir, info.filename)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as out:
                out.write(data)


if __name__ == "__main__":
    main()
