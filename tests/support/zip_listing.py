#!/usr/bin/env python3
"""Lists a ZIP archive with Python's zipfile (an independent reader) as JSON on stdout.

For every entry, in archive order: name, flag_bits, compress_type, file_size, compress_size,
CRC, date_time, and the WinZip AES extra field (0x9901) of the central directory parsed into
vendor_version, vendor_id, strength and method.
"""
import json
import struct
import sys
import zipfile


def parse_extra(extra):
    fields = {}
    i = 0
    while i + 4 <= len(extra):
        tag, size = struct.unpack_from("<HH", extra, i)
        fields[tag] = extra[i + 4:i + 4 + size]
        i += 4 + size
    return fields


def main():
    with zipfile.ZipFile(sys.argv[1]) as zf:
        out = []
        for info in zf.infolist():
            fields = parse_extra(info.extra)
            aes = None
            if 0x9901 in fields:
                version, vendor, strength, method = struct.unpack("<H2sBH", fields[0x9901])
                aes = {"vendor_version": version, "vendor_id": vendor.decode("ascii"),
                       "strength": strength, "method": method}
            out.append({
                "name": info.filename,
                "flag_bits": info.flag_bits,
                "compress_type": info.compress_type,
                "file_size": info.file_size,
                "compress_size": info.compress_size,
                "crc": info.CRC,
                "date_time": list(info.date_time),
                "header_offset": info.header_offset,
                "has_zip64_extra": 0x0001 in fields,
                "aes": aes,
            })
        json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
