#!/bin/sh
# Regenerates about_145.png, the About box's picture (bitmap 145): the demo scene de-focused by
# the filter itself, cut to the picture's 128 x 200 shape. Run from the source tree's top with a
# built tree: resources/make_about_picture.sh <build-dir>
#
# The picture is written as a PNG whose image data is stored without compression (deflate
# "stored" blocks, every row with filter 0) so that the module reads it with a few lines of code
# and no image library. Needs oiiotool and python3 (only here, not at build time).
set -eu
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/glimmerlens" demo -o "$work" >/dev/null
# The 640 x 360 frame: a 230-pixel-wide strip around the focused sphere, scaled to 128 x 200.
oiiotool --nosoftwareattrib "$work/demo_after.png" --cut 230x360+205+0 --resize 128x200 \
  --ch R,G,B -d uint8 -o "$work/about.ppm"
python3 - "$work/about.ppm" resources/about_145.png <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
fields, pos = [], 0
while len(fields) < 4:  # P6, width, height, maximum; blanks and comments between
    while data[pos:pos + 1].isspace(): pos += 1
    if data[pos:pos + 1] == b'#':
        pos = data.index(b'\n', pos)
        continue
    end = pos
    while not data[end:end + 1].isspace(): end += 1
    fields.append(data[pos:end]); pos = end
pos += 1
w, h = int(fields[1]), int(fields[2])
pixels = data[pos:pos + w * h * 3]
raw = b''.join(b'\0' + pixels[y * w * 3:(y + 1) * w * 3] for y in range(h))
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
png += chunk(b'IDAT', zlib.compress(raw, 0)) + chunk(b'IEND', b'')
open(sys.argv[2], 'wb').write(png)
PY
