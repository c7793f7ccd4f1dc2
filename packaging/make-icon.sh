#!/bin/sh
# Makes packaging/adintro.png, adintro's desktop icon, from a frame of the intro: frame 520
# of `adintro-capture --seed 4200` (the README's frame), at the 4:3 shape of the original
# display (256 x 192), in a transparent 256 x 256 square.
#
#   packaging/make-icon.sh [build/bin/adintro-capture]      (needs ffmpeg)
set -eu
cd "$(dirname "$0")/.."
capture=${1:-build/bin/adintro-capture}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$capture" --seed 4200 --frames 520 --every 520 --out "$work" >/dev/null
ffmpeg -loglevel error -y -i "$work/frame-00520.png" \
  -vf "scale=256:192:flags=area,format=rgba,pad=256:256:0:32:color=black@0" \
  -frames:v 1 -map_metadata -1 -bitexact packaging/adintro.png
