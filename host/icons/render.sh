#!/usr/bin/env bash
# Renders the app icon from its SVG source into the bundle's icon files and
# the icon theme's sizes (<out-dir>/hicolor/<size>.png).
#   render.sh <skevo.svg> <out-dir> [<size>...]
set -euo pipefail
svg=$1
out=$2
shift 2
mkdir -p "$out/hicolor"
rsvg-convert -w 32 -h 32 "$svg" -o "$out/32x32.png"
rsvg-convert -w 128 -h 128 "$svg" -o "$out/128x128.png"
rsvg-convert -w 256 -h 256 "$svg" -o "$out/128x128@2x.png"
rsvg-convert -w 512 -h 512 "$svg" -o "$out/512x512.png"
png2icns "$out/icon.icns" "$out/32x32.png" "$out/128x128.png" "$out/128x128@2x.png" "$out/512x512.png" >/dev/null
convert "$out/32x32.png" "$out/128x128.png" "$out/128x128@2x.png" "$out/icon.ico"
for size in "$@"; do
  rsvg-convert -w "$size" -h "$size" "$svg" -o "$out/hicolor/$size.png"
done
