#!/bin/sh
# Makes adintro's icons in packaging/icons/, and the screenshot for software centres, from
# the intro's own picture: frame 520 of
# `adintro-capture --seed 4200` (the README's frame), the bottom-left corner of its right
# block of level bars with the stars above them. Every icon is sharp: a square of the
# picture's pixels, each shown as 1 x 1 (16 to 64), 2 x 2 (128) or 4 x 4 (256) pixels, and
# the scalable one draws the same 64 x 64 pixels as squares. The 64 x 64 one is also the
# window's icon.
#
#   packaging/make-icons.sh [build/bin/adintro-capture]      (needs ffmpeg and python3)
set -eu
cd "$(dirname "$0")/.."
capture=${1:-build/bin/adintro-capture}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$capture" --seed 4200 --frames 520 --every 520 --out "$work" >/dev/null
frame=$work/frame-00520.png
left=208 bottom=200 # the corner of the picture that every icon shows
picture() {  # SIZE PIXELS OUT: the SIZE x SIZE pixels at the corner, each PIXELS wide
  ffmpeg -loglevel error -y -i "$frame" \
    -vf "crop=$1:$1:$left:$((bottom - $1)),format=rgb24,scale=iw*$2:ih*$2:flags=neighbor" \
    -frames:v 1 -map_metadata -1 -bitexact "$3"
}
for size in 16 22 24 32 48 64 128 256; do
  pixels=1
  [ "$size" -gt 64 ] && pixels=$((size / 64))
  mkdir -p "packaging/icons/${size}x${size}"
  picture $((size / pixels)) "$pixels" "packaging/icons/${size}x${size}/adintro.png"
done

# The scalable icon: the 64 x 64 pixels as runs of squares along each row.
ffmpeg -loglevel error -y -i "$frame" -vf "crop=64:64:$left:$((bottom - 64)),format=rgb24" -f rawvideo "$work/pixels"
mkdir -p packaging/icons/scalable
python3 - "$work/pixels" packaging/icons/scalable/adintro.svg <<'PYTHON'
import sys
data = open(sys.argv[1], "rb").read()
size = 64
colour = lambda x, y: "#%02x%02x%02x" % tuple(data[(y * size + x) * 3:(y * size + x) * 3 + 3])
lines = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" '
         'shape-rendering="crispEdges">' % (size, size, size, size),
         '<rect width="%d" height="%d" fill="#000000"/>' % (size, size)]
for y in range(size):
    x = 0
    while x < size:
        c = colour(x, y)
        end = x + 1
        while end < size and colour(end, y) == c:
            end += 1
        if c != "#000000":
            lines.append('<rect x="%d" y="%d" width="%d" height="1" fill="%s"/>' % (x, y, end - x, c))
        x = end
lines.append("</svg>")
open(sys.argv[2], "w").write("\n".join(lines) + "\n")
PYTHON

# The screenshot that the AppStream metainfo names: the whole frame, each pixel 5 x 6, at
# the display's 4:3 (1600 x 1200), as the video shows it.
ffmpeg -loglevel error -y -i "$frame" -vf "format=rgb24,scale=1600:1200:flags=neighbor" -frames:v 1 -map_metadata -1 -bitexact \
  docs/adintro-screenshot.png
