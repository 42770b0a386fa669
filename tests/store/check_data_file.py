#!/usr/bin/env python3
"""Checks a stored data file without the module's own reader.

Usage: check_data_file.py FILE KEY_HEX IV_HEX DOCUMENT VERSION FORMAT

The file must be a 32-byte little-endian header {u32 format, u32 0, i64 version, u32 MD5 text
length, u32 reserved length, u32 payload length, u32 0}, the MD5 of the payload as lowercase
hex text, then the payload, which `openssl enc -d -aes-128-cbc` turns back into DOCUMENT.
"""
import hashlib
import struct
import subprocess
import sys


def main():
    path, key_hex, iv_hex, document_path, version, fmt = sys.argv[1:7]
    with open(path, "rb") as f:
        data = f.read()
    with open(document_path, "rb") as f:
        document = f.read()

    problems = []

    def expect(what, actual, wanted):
        if actual != wanted:
            problems.append(f"{what}: {actual!r}, wanted {wanted!r}")

    if len(data) < 32:
        print(f"file of {len(data)} bytes has no header")
        return 1
    (file_format, reserved1, file_version, md5_length, reserved_length, payload_length,
     reserved2) = struct.unpack("<IIqIIII", data[:32])
    expect("format", file_format, int(fmt))
    expect("bytes 4-7", reserved1, 0)
    expect("version", file_version, int(version))
    expect("MD5 text length", md5_length, 32)
    expect("reserved length", reserved_length, 0)
    expect("bytes 28-31", reserved2, 0)
    expect("file size", len(data), 32 + md5_length + reserved_length + payload_length)

    md5_text = data[32:32 + md5_length]
    payload = data[32 + md5_length + reserved_length:]
    expect("payload length", len(payload), payload_length)
    expect("MD5 text", md5_text, hashlib.md5(payload).hexdigest().encode("ascii"))
    expect("payload is whole blocks", len(payload) % 16, 0)

    decrypted = subprocess.run(
        ["openssl", "enc", "-d", "-aes-128-cbc", "-K", key_hex, "-iv", iv_hex],
        input=payload, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    expect("openssl exit code", decrypted.returncode, 0)
    expect("decrypted document", decrypted.stdout == document, True)

    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
