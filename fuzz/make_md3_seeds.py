#!/usr/bin/env python3
"""Seed corpus for md3_fuzz: small MD3 parts (frames, tags, surfaces) as the reader's tests build them."""
import os, struct, sys

out = sys.argv[1] if len(sys.argv) > 1 else 'fuzz/seeds/md3_fuzz'
os.makedirs(out, exist_ok=True)

def text(s, n):
    return s.encode().ljust(n, b'\0')[:n]

def part(frames, tags, surfaces):
    b = b'IDP3' + struct.pack('<i', 15) + text('part', 64) + struct.pack('<iiiii', 0, frames, tags, surfaces, 0)
    b += struct.pack('<iiii', 0, 0, 0, 0) + b'\0' * 56 * frames
    for f in range(frames):
        for t in range(tags):
            b += text('tag_%d' % t, 64) + struct.pack('<3f', f, 2, 3) + struct.pack('<9f', 1, 0, 0, 0, 1, 0, 0, 0, 1)
    for s in range(surfaces):
        tri, sha = 108, 120
        uv = sha + 68
        ver = uv + 3 * 8
        end = ver + frames * 3 * 8
        b += b'IDP3' + text('l_%d' % s, 64) + struct.pack('<iiiii', 0, frames, 1, 3, 1)
        b += struct.pack('<iiiii', tri, sha, uv, ver, end) + struct.pack('<3i', 0, 1, 2)
        b += text('models/hero/skin%d.tga' % s, 64) + struct.pack('<i', 0) + struct.pack('<6f', 0, 0, 1, 0, 0, 1)
        for f in range(frames):
            for v in range(3):
                b += struct.pack('<4h', 64 * v, 32 * f, -64, 0)
    return b

for name, shape in (('empty', (1, 0, 0)), ('one', (1, 1, 1)), ('two', (2, 2, 2)), ('many', (4, 3, 3))):
    open(os.path.join(out, name + '.md3'), 'wb').write(part(*shape))
