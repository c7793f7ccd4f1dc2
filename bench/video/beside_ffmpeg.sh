#!/usr/bin/env bash
# The capture tool's video beside Debian's ffmpeg program making the same video from the
# same capture's PNGs and WAV, with the same settings: each is timed (wall, CPU, peak
# memory) for MP4 (H.264 and AAC) and WebM (VP9 and Opus), ffmpeg and the tool in turn,
# ROUNDS times, so that a shared machine's load falls on both alike. The PNGs and the WAV
# are made first and not timed: ffmpeg only encodes, the tool also runs the intro.
#
#   bench/video/beside_ffmpeg.sh [build/bin/adintro-capture] [FRAMES (3500)] [ROUNDS (2)]
#                                                      (needs ffmpeg and GNU time)
set -euo pipefail
tool=$(realpath "${1:-build/bin/adintro-capture}")
frames=${2:-3500}
rounds=${3:-2}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$tool" --frames "$frames" --out frames --wav music.wav >/dev/null

# The tool's settings (tools/capture/video_output.cpp): each pixel 5 x 6 by the nearest,
# BT.709 limited range 4:2:0, a key frame every 140, the sound at 48 kHz mono, 128 kb/s.
input=(-loglevel error -y -framerate 25175000/359200 -i frames/frame-%05d.png -i music.wav
       -vf scale=1600:1200:flags=neighbor -pix_fmt yuv420p -colorspace bt709 -color_primaries bt709
       -color_trc bt709 -color_range tv -g 140 -b:a 128k -ar 48000 -ac 1)
mp4=(-c:v libx264 -crf 20 -preset medium -c:a aac -movflags +faststart)
webm=(-c:v libvpx-vp9 -crf 30 -b:v 0 -row-mt 1 -deadline good -cpu-used 4 -c:a libopus)
measure() {  # WHAT COMMAND...
  local what=$1
  shift
  /usr/bin/time -f "%e %U %S %M" -o times "$@" >/dev/null
  read -r wall user sys kb <times
  awk -v what="$what" -v wall="$wall" -v cpu="$user + $sys" -v kb="$kb" \
    'BEGIN { split(cpu, t, " [+] "); printf "%-12s %7.2f s wall %8.2f s CPU %6d MB peak\n", what, wall, t[1] + t[2], kb / 1024 }' 
}
awk -v n="$frames" -v p="$(nproc)" 'BEGIN { printf "%d frames (%.1f s of video), %d processors\n", n, n * 359200 / 25175000, p }' 
for round in $(seq "$rounds"); do
  echo "round $round, load $(cut -d' ' -f1-3 /proc/loadavg)"
  measure "ffmpeg mp4" ffmpeg "${input[@]}" "${mp4[@]}" ffmpeg.mp4
  measure "tool mp4" "$tool" --frames "$frames" --video tool.mp4
  measure "ffmpeg webm" ffmpeg "${input[@]}" "${webm[@]}" ffmpeg.webm
  measure "tool webm" "$tool" --frames "$frames" --video tool.webm
done
