#!/usr/bin/env python3
"""Seed corpora for pk3_fuzz and unzip_fuzz: small archives and member streams."""
import os, sys, zipfile, zlib, io

out = sys.argv[1] if len(sys.argv) > 1 else 'fuzz/seeds'
text = b''.join(b'textures/base/wall%d {\n map $lightmap\n}\n' % (i % 17) for i in range(300))
os.makedirs(os.path.join(out, 'pk3'), exist_ok=True)
os.makedirs(os.path.join(out, 'unzip'), exist_ok=True)
for name, kind in (('deflated', zipfile.ZIP_DEFLATED), ('stored', zipfile.ZIP_STORED)):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, 'w', kind) as z:
        z.writestr('scripts/base.shader', text)
        z.writestr('textures/x.tga', bytes(range(256)) * 4)
        z.writestr('maps/', b'')
    open(os.path.join(out, 'pk3', name + '.pk3'), 'wb').write(buf.getvalue())
def raw(data, level, strategy=zlib.Z_DEFAULT_STRATEGY):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
    return c.compress(data) + c.flush()
kb = len(text) // 1024 + 1
header = lambda method: bytes([method, 0, kb & 0xFF, kb >> 8, 0])
for name, stream in (('dynamic', raw(text, 9)), ('fixed', raw(text, 6, zlib.Z_FIXED)), ('stored', raw(text, 0))):
    open(os.path.join(out, 'unzip', name), 'wb').write(header(7) + stream)
