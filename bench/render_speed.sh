#!/usr/bin/env bash
# Speed of sorapika-render on a large picture against the plain loop:
# the default view at N x N (default 8192) written to a PNG file with all
# hardware threads, beside the rule written as one plain single-threaded
# loop over the same pixels (sorapika-plain-loop). Goal: the renderer at
# least 0.8 x cores times the plain loop's speed, PNG encoding included.
# Prints the figures and fails when the goal is missed.
#
#   bench/render_speed.sh [BUILD] [N] [STRIDE]
#
# STRIDE > 1 times the plain loop on every STRIDE-th row only and scales its
# time to all rows (quicker; the rows of a view differ, so 1 is exact).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
n=${2:-8192}
stride=${3:-1}
render="$build/app/sorapika-render"
plain="$build/bench/sorapika-plain-loop"
for p in "$render" "$plain"; do
  [ -x "$p" ] || { echo "no $p: build first (make build)" >&2; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cores=$(nproc)

load=$(cut -d' ' -f1 /proc/loadavg)
/usr/bin/time -f '%e %M %U %S' -o "$tmp/render.time" "$render" --quiet --size "$n" --png "$tmp/p.png"
read -r render_s render_kib render_user render_sys <"$tmp/render.time"
png_bytes=$(stat -c %s "$tmp/p.png")
echo "sorapika-render --size $n --png: ${render_s} s on $cores threads (${render_user} s user, ${render_sys} s system; load before $load), peak resident $((render_kib / 1024)) MiB, PNG $png_bytes bytes"

plain_line=$("$plain" "$n" "$stride")
echo "plain loop, 1 thread: $plain_line"
plain_s=$(awk '{ for (i = 1; i < NF; ++i) if ($(i + 1) == "s" && $(i + 2) == "for") print $i }' <<<"$plain_line")

# The processor time against the plain loop's shows the cost of the threads,
# the hand-offs and the PNG encoding whatever else the machine runs; the
# speed-up depends on the cores that are free.
awk -v p="$plain_s" -v u="$render_user" -v s="$render_sys" 'BEGIN {
  printf "processor time %.2f x the plain loop'"'"'s\n", (u + s) / p }'
awk -v p="$plain_s" -v r="$render_s" -v c="$cores" 'BEGIN {
  speedup = p / r; goal = 0.8 * c
  printf "speed-up %.2f x the plain loop; goal at least %.1f (0.8 x %d cores): %s\n",
         speedup, goal, c, (speedup >= goal ? "met" : "MISSED")
  exit (speedup >= goal ? 0 : 1)
}'
