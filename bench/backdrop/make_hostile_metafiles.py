#!/usr/bin/env python3
"""Writes enhanced metafiles made of small hostile records into a folder, for picture_corpus.sh to play:
thousands of clip paths and clip regions, run-length bitmaps claiming 8000 x 8000 pixels in a few bytes
(as brushes and as copies), and a file of nothing but saves and restores. Each is about 60 MB or less.
Usage: bench/backdrop/make_hostile_metafiles.py FOLDER"""
import os
import struct
import sys


def emf(body):
    body += struct.pack('<IIIII', 14, 20, 0, 16, 20)
    head = struct.pack('<II', 1, 88) + struct.pack('<iiii', 0, 0, 191, 95) + struct.pack('<iiii', 0, 0, 5080, 2540)
    head += struct.pack('<II', 0x464D4520, 0x10000) + struct.pack('<I', 88 + len(body)) + struct.pack('<I', 2)
    head += struct.pack('<HH', 16, 0) + struct.pack('<iiiiiii', 0, 0, 0, 960, 960, 254, 254)
    return head + body


def record(kind, data):
    return struct.pack('<II', kind, 8 + len(data)) + data


def repeated(piece, size=60 * 1024 * 1024):
    return piece * (size // len(piece))


folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
files = {}
files['saverestore.emf'] = record(30, struct.pack('<iiii', 0, 0, 100, 50)) + repeated(
    record(33, b'') + record(34, struct.pack('<i', -1)))
rects = b''.join(struct.pack('<iiii', i * 2, 0, i * 2 + 1, 1000) for i in range(4000))
region = struct.pack('<IIIII', 32, 1, 4000, len(rects), 0) + struct.pack('<iiii', 0, 0, 8000, 1000) + rects
files['clipregions.emf'] = repeated(record(75, struct.pack('<II', len(region), 2) + region))
points = b''.join(struct.pack('<hh', (i * 37) % 190, (i * 53) % 95) for i in range(10000))
polygon = record(86, struct.pack('<iiiiI', 0, 0, 191, 95, 10000) + points)
files['clippaths.emf'] = repeated(record(59, b'') + polygon + record(60, b'') + record(67, struct.pack('<I', 2)))
info = struct.pack('<IiiHHIIiiII', 40, 8000, 8000, 1, 8, 1, 0, 0, 0, 0, 0) + b'\0' * 1024
bits = b'\x00\x01'  # the end of the bitmap at once
files['rlebrushes.emf'] = b''.join(
    record(94, struct.pack('<IIIIII', i, 0, 32, len(info), 32 + len(info), len(bits)) + info + bits)
    for i in range(1, 16)) + record(37, struct.pack('<I', 15)) + record(43, struct.pack('<iiii', 0, 0, 191, 95))
copy = struct.pack('<iiii', 0, 0, 191, 95) + struct.pack('<iiiiii', 0, 0, 0, 0, 8000, 8000)
copy += struct.pack('<IIII', 80, len(info), 80 + len(info), len(bits)) + struct.pack('<IIii', 0, 0xCC0020, 192, 96)
files['rlecopies.emf'] = record(81, copy + info + bits) * 2000
for name, body in files.items():
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(emf(body))
