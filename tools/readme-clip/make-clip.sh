#!/usr/bin/env bash
# The README's clip: four seconds of the intro as an animated GIF.
#
#   tools/readme-clip/make-clip.sh [build/bin/adintro-capture] [docs/adintro-clip.gif]
#
# The capture tool writes frames 1 to 700 (seed 4200) as PNG; Debian's ffmpeg program
# (apt-get install ffmpeg) takes frames 421 to 700, every second one (half the display's
# 70.086 frames a second), scales them to 640 x 480, the display's 4:3, by repeating
# pixels (each 2 wide and 2 or 3 tall: a filtered step would make the file five times
# larger), picks one palette for the clip and writes the GIF. The same command gives
# the same file.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
capture="${1:-$here/build/bin/adintro-capture}"
out="${2:-$here/docs/adintro-clip.gif}"
command -v ffmpeg >/dev/null || { echo "make-clip.sh: needs Debian's ffmpeg program (apt-get install ffmpeg)" >&2; exit 1; }
[ -x "$capture" ] || { echo "make-clip.sh: no capture tool at $capture: build first (./dev.sh build)" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$capture" --seed 4200 --frames 700 --out "$work" >/dev/null
ffmpeg -loglevel error -y -framerate 25175000/359200 -start_number 421 -i "$work/frame-%05d.png" \
  -filter_complex "fps=25175000/718400,scale=640:480:flags=neighbor,split[a][b];[a]palettegen=max_colors=256:stats_mode=full[p];[b][p]paletteuse=dither=none:diff_mode=rectangle" \
  -loop 0 -bitexact "$out"
echo "$out: $(stat -c %s "$out") bytes"
