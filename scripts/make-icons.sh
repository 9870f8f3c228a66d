#!/usr/bin/env bash
# Draws the application logo once and writes every icon file from it (icons/ and the page's
# logo in web/). The results are committed; run this only to change the logo.
# Needs ImageMagick 6 (convert) and Debian's python3.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
convert=/usr/bin/convert
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 512 x 512 master: a rounded square with a diagonal teal-to-indigo gradient and a white "V".
"$convert" -size 512x512 gradient:'#12b5a6'-'#3b2a98' -distort SRT 45 "$work/grad.png"
"$convert" -size 512x512 xc:none -fill white -draw 'roundrectangle 16,16 495,495 96,96' "$work/mask.png"
"$convert" "$work/grad.png" "$work/mask.png" -alpha off -compose CopyOpacity -composite \
  -fill white -font DejaVu-Sans-Bold -pointsize 360 -gravity center -annotate +0+18 'V' \
  "$work/master.png"

png() { "$convert" "$work/master.png" -resize "$1x$1" -strip "PNG32:$2"; }
png 32 "$root/icons/32x32.png"
png 48 "$root/icons/48x48.png"
png 128 "$root/icons/128x128.png"
png 256 "$root/icons/128x128@2x.png"
png 256 "$root/web/assets/logo.png"
for s in 16 24 64 256 512; do png "$s" "$work/$s.png"; done
"$convert" "$work/16.png" "$root/icons/32x32.png" "$work/24.png" "$root/icons/48x48.png" \
  "$work/64.png" "$work/256.png" "$root/icons/icon.ico"

# icon.icns: the "icns" header, then one PNG entry each for 128, 256 and 512 pixels.
/usr/bin/python3 - "$root/icons/icon.icns" "$root/icons/128x128.png" "$work/256.png" \
  "$work/512.png" <<'PY'
import struct, sys
out, *pngs = sys.argv[1:]
entries = b""
for kind, path in zip((b"ic07", b"ic08", b"ic09"), pngs):
    data = open(path, "rb").read()
    entries += kind + struct.pack(">I", 8 + len(data)) + data
open(out, "wb").write(b"icns" + struct.pack(">I", 8 + len(entries)) + entries)
PY
