#!/usr/bin/env bash
# Throughput of a zoom movie of small frames against one still of the same
# pixel count, both on all hardware threads and written as PNG files: 120
# frames of 480 x 480 (a movie from a view to itself, --png PATTERN) against
# a 5258 x 5258 still (120 x 480^2 = 27.6 M pixels; 5258^2 = 27.6 M). The
# all-inside view makes every pixel equally heavy at any size, so both do
# the same work; the default view is shown beside it. Each is run ROUNDS
# times in turn and the best time counts. Goal: the movie at least 0.9 x the
# still's pixels a second. Prints the figures; fails when the goal is missed.
#
#   bench/movie_speed.sh [BUILD] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-3}
render="$build/app/sorapika-render"
[ -x "$render" ] || { echo "no $render: build first (make build)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 tests/cluster/make_view.py "$tmp/inside.spk" -0.25 -0.0625 0.125
python3 tests/cluster/make_view.py "$tmp/default.spk" -2 -1.25 2.5

seconds() {  # the wall time of a command, in seconds
  local start end
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
best() { sort -g | head -1; }

status=0
for view in inside default; do
  spk=$tmp/$view.spk
  : >"$tmp/movie.t"
  : >"$tmp/still.t"
  for ((r = 0; r < rounds; r++)); do
    rm -rf "$tmp/f" && mkdir "$tmp/f"
    seconds "$render" --quiet --settings "$spk" --zoom-to "$spk" --frames 120 --size 480 \
      --png "$tmp/f/f%05d.png" >>"$tmp/movie.t"
    echo >>"$tmp/movie.t"
    seconds "$render" --quiet --settings "$spk" --size 5258 --png "$tmp/still.png" >>"$tmp/still.t"
    echo >>"$tmp/still.t"
  done
  movie=$(best <"$tmp/movie.t")
  still=$(best <"$tmp/still.t")
  awk -v v="$view" -v m="$movie" -v s="$still" -v c="$(nproc)" 'BEGIN {
    printf "%-8s movie 120 x 480^2: %.3f s (%.1f Mpixel/s)   still 5258^2: %.3f s (%.1f Mpixel/s)   ratio %.2f  (%d threads)\n",
      v, m, 120 * 480 * 480 / m / 1e6, s, 5258 * 5258 / s / 1e6, (120 * 480 * 480 / m) / (5258 * 5258 / s), c
  }'
  if [ "$view" = inside ]; then
    awk -v m="$movie" -v s="$still" 'BEGIN { exit !((120 * 480 * 480 / m) / (5258 * 5258 / s) >= 0.9) }' || status=1
  fi
done
[ $status = 0 ] && echo "goal met: the movie runs at least 0.9 x the still's throughput" || echo "goal missed" >&2
exit $status
