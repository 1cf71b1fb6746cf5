#!/usr/bin/env bash
# How sorapika-render's picture pipeline scales, with the goals it must meet:
#
#  1. Stills of the default view and of a view inside the set (every row
#     equally heavy) as PNG files at 2048 x 2048 and 4096 x 4096: the
#     speed-up from one thread to CPUS threads, all runs pinned to one set
#     of CPUS processors and interleaved (bench/still_scaling.sh). Goal: the
#     default view's at least 0.9 x the inside view's at the same size; peak
#     resident memory under 64 MiB.
#  2. Futex calls of the 2048 x 2048 default-view PNG on all threads
#     (strace -f -c), when strace is there.
#  3. Movie throughput: 120 pictures of 480 x 480 queued back to back
#     (--repeat) against one still of about the same pixel count
#     (5258 x 5258). Goal: at least 0.9 x the still's pixels a second.
#  4. Memory with 1024 threads at --size 65536 --supersample 8 (a PNG),
#     stopped by SIGINT after a few seconds, beside 4 threads. Goal: under
#     64 MiB above the libraries (the peak of a 16 x 16 picture).
#
# Each time is the best of RUNS runs (the machine is shared: ratios are taken
# within one run of the script). Prints the figures; fails when a goal is
# missed.
#
#   bench/pipeline_speed.sh [BUILD] [RUNS] [SIZES] [CPUS]
#     (defaults: build 3 "2048 4096" and the smaller of 8 and the processors)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-3}
sizes=${3:-2048 4096}
cpus=${4:-$(($(nproc) < 8 ? $(nproc) : 8))}
render="$build/app/sorapika-render"
writeview="$build/bench/sorapika-write-view"
for p in "$render" "$writeview"; do
  [ -x "$p" ] || { echo "no $p: build first (make build)" >&2; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cores=$(nproc)
status=0

# best SECONDS_VAR KIB_VAR ARGS...: the shortest wall time of $runs runs and
# the largest peak resident size among them.
best() {
  local -n t_out=$1 k_out=$2
  shift 2
  t_out="" k_out=0
  for ((i = 0; i < runs; ++i)); do
    /usr/bin/time -f '%e %M' -o "$tmp/t" "$render" --quiet "$@"
    read -r s k <"$tmp/t"
    if [ -z "$t_out" ] || awk -v a="$s" -v b="$t_out" 'BEGIN { exit !(a < b) }'; then t_out=$s; fi
    if [ "$k" -gt "$k_out" ]; then k_out=$k; fi
  done
}

verdict() { [ "$1" = met ] || status=1; }

bench/still_scaling.sh "$build" "$cpus" "$runs" "$sizes" png || status=1

if command -v strace >/dev/null; then
  strace -f -c -e trace=futex -o "$tmp/strace" "$render" --quiet --size 2048 --png "$tmp/p.png"
  calls=$(awk '$NF == "futex" { print $4 }' "$tmp/strace")
  echo "2048 x 2048 default-view PNG on $cores threads: ${calls:-0} futex calls (strace -f -c)"
else
  echo "no strace: futex calls not counted"
fi

best tm km --size 480 --repeat 120
best ts ks --size 5258
awk -v a="$tm" -v b="$ts" 'BEGIN {
  movie = 480 * 480 * 120 / a; still = 5258 * 5258 / b; ratio = movie / still
  printf "movie 120 x 480 x 480: %.2f s, %.1f Mpixel/s; still 5258 x 5258: %.2f s, %.1f Mpixel/s; ratio %.2f (goal at least 0.90: %s)\n",
         a, movie / 1e6, b, still / 1e6, ratio, (ratio >= 0.9 ? "met" : "MISSED")
  exit (ratio >= 0.9 ? 0 : 1) }' || status=1

/usr/bin/time -f '%M' -o "$tmp/t" "$render" --quiet --size 16 --png "$tmp/small.png"
base=$(cat "$tmp/t")
for threads in 4 1024; do
  /usr/bin/time -f '%M' -o "$tmp/t" timeout -s INT 6 "$render" --quiet --threads "$threads" --size 65536 \
    --supersample 8 --png "$tmp/big.png" || true
  k=$(tail -n 1 "$tmp/t")
  ok=$(awk -v k="$k" -v b="$base" 'BEGIN { print (k - b < 64 * 1024 ? "met" : "MISSED") }')
  verdict "$ok"
  awk -v k="$k" -v b="$base" -v t="$threads" -v ok="$ok" 'BEGIN {
    printf "--threads %d --size 65536 --supersample 8, stopped after 6 s: peak %.1f MiB, %.1f MiB above the libraries (%.1f MiB; goal under 64: %s)\n",
           t, k / 1024, (k - b) / 1024, b / 1024, ok }'
  if compgen -G "$tmp/big*" >/dev/null; then
    echo "an interrupted run left a file: $(cd "$tmp" && echo big*)"
    status=1
  fi
done
exit "$status"
