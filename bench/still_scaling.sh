#!/usr/bin/env bash
# How a still's speed-up from one thread to N threads compares between the
# default view (rows of very different cost) and a view inside the set
# (every row equally heavy), measured so that a shared, busy machine hits
# both views alike:
#
#  - every run is pinned to the same set of N processors (taskset), by
#    default the N that were the most idle in the second before the start;
#  - the runs are interleaved, round after round of
#    default/1, default/N, inside/1, inside/N, so that a swing of the load
#    falls on all four alike, and the best wall time of the rounds is kept;
#  - each run also gives its CPU time (user + sys, from /usr/bin/time), the
#    time that other processes spent on the set during it and the time that
#    the host took from the set's virtual processors (from /proc/stat), so
#    that lost parallelism (idle: N x wall above the CPU time and the
#    others') can be told from time taken by others; the speed-up is also
#    given with only the runs' own time (the one-thread run's CPU time, the
#    N-thread run's wall time less the others' and the host's over N). That
#    figure errs high for a run with idle time, since time that others took
#    while the run's threads were idle anyway is taken out too: the goal is
#    judged on the wall times;
#  - each round also draws N one-thread pictures at once, one on each
#    processor of the set, as separate processes: how much slower one
#    processor computes while all N are busy (shared caches, clocks and the
#    host's cores), whatever the pipeline does. N x (CPU time alone) / (CPU
#    time each, all at once) is the speed-up that the processors allow; the
#    pipeline's share is the speed-up over that (INDEPENDENT=0 leaves these
#    runs out);
#  - with NICE set (such as NICE=-10, which needs root), the runs are
#    started at that nice level, so that other processes take less of the
#    set's time.
#
# Goal: the default view's speed-up at least 0.9 x the inside view's at the
# same size, and peak resident memory under 64 MiB. Fails when a goal is
# missed.
#
#   bench/still_scaling.sh [BUILD] [CPUS] [ROUNDS] [SIZES] [FORMAT]
#     BUILD   the build folder (build)
#     CPUS    a processor count N (8, or all if fewer), or a taskset list
#             such as 2-9 or 0,2,4
#     ROUNDS  rounds of the four runs (5)
#     SIZES   picture sizes ("2048 4096")
#     FORMAT  png, bmp or none (png): the output written
#   NICE=LEVEL in the environment: the runs' nice level (none by default)
#   INDEPENDENT=0 in the environment: no runs of N separate pictures at once
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cpus=${2:-$(($(nproc) < 8 ? $(nproc) : 8))}
rounds=${3:-5}
sizes=${4:-2048 4096}
format=${5:-png}
render="$build/app/sorapika-render"
writeview="$build/bench/sorapika-write-view"
for p in "$render" "$writeview"; do
  [ -x "$p" ] || { echo "no $p: build first (make build)" >&2; exit 1; }
done
for tool in taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "no $tool" >&2; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# cpu_times: one line per processor, "cpuK busy steal" in clock ticks: the
# time spent on any process or interrupt, and the time that the host took
# from this (virtual) processor.
cpu_times() {
  awk '/^cpu[0-9]/ { print $1, $2 + $3 + $4 + $7 + $8, $9 }' /proc/stat
}

# The processor set: a list as given, or the N most idle ones over a second.
if [[ "$cpus" =~ ^[0-9]+$ ]]; then
  n=$cpus
  cpu_times >"$tmp/a"
  sleep 1
  cpu_times >"$tmp/b"
  set_list=$(paste -d' ' "$tmp/a" "$tmp/b" |
    awk '{ sub("cpu", "", $1); print $5 - $2 + $6 - $3, $1 }' | sort -n -k1,1 -k2,2 | head -n "$n" |
    awk '{ print $2 }' | sort -n | paste -sd, -)
  [ "$(tr ',' '\n' <<<"$set_list" | wc -l)" -eq "$n" ] || { echo "fewer than $n processors" >&2; exit 1; }
else
  set_list=$cpus
  n=$(taskset -c "$set_list" nproc)
fi
# The set's processors as cpuK names, for /proc/stat.
set_names=$(taskset -c "$set_list" bash -c 'cat /proc/self/status' |
  awk '/^Cpus_allowed_list/ { print $2 }' | tr ',' '\n' |
  awk -F- '{ last = NF > 1 ? $2 : $1; for (i = $1; i <= last; ++i) printf "cpu%d ", i }')
ticks=$(getconf CLK_TCK)

case "$format" in
  png) out=(--png "$tmp/p.png") ;;
  bmp) out=(--bmp "$tmp/p.bmp") ;;
  none) out=() ;;
  *) echo "format: png, bmp or none" >&2; exit 2 ;;
esac
"$writeview" "$tmp/inside.spk" -0.25 -0.0625 0.125
nice_prefix=()
[ -n "${NICE:-}" ] && nice_prefix=(nice -n "$NICE")
prefix=("${nice_prefix[@]}" taskset -c "$set_list")
# The set's processors one by one.
set_cpus=${set_names//cpu/}

# run KEY ARGS...: one pinned run; appends "KEY wall cpu kib other steal" to
# the results: seconds of wall and CPU time (user + sys), the peak resident
# size, the seconds that other processes spent on the set during the run
# (its busy time less the run's own CPU time) and that the host took of it.
run() {
  local key=$1
  shift
  cpu_times >"$tmp/before"
  "${prefix[@]}" /usr/bin/time -f '%e %U %S %M' -o "$tmp/t" "$render" --quiet "$@" "${out[@]}"
  cpu_times >"$tmp/after"
  local wall user sys kib busy steal
  read -r wall user sys kib <"$tmp/t"
  read -r busy steal < <(paste -d' ' "$tmp/before" "$tmp/after" |
    awk -v names="$set_names" -v hz="$ticks" 'BEGIN { split(names, a, " "); for (i in a) inset[a[i]] = 1 }
      ($1 in inset) { b += $5 - $2; s += $6 - $3 } END { printf "%.2f %.2f\n", b / hz, s / hz }')
  awk -v k="$key" -v w="$wall" -v u="$user" -v s="$sys" -v m="$kib" -v b="$busy" -v st="$steal" \
    'BEGIN { o = b - u - s; if (o < 0) o = 0; printf "%s %s %.2f %s %.2f %.2f\n", k, w, u + s, m, o, st }' >>"$tmp/results"
}

# run_apart KEY ARGS...: N one-thread runs at once, each pinned to one
# processor of the set; appends "KEY wall cpu kib 0 0" with the longest wall
# time, the mean CPU time and the largest peak.
run_apart() {
  local key=$1 c i=0
  shift
  for c in $set_cpus; do
    local file=()
    [ "$format" != none ] && file=("--$format" "$tmp/apart$i.$format")
    "${nice_prefix[@]}" taskset -c "$c" /usr/bin/time -f '%e %U %S %M' -o "$tmp/apart$i.t" \
      "$render" --quiet "$@" --threads 1 "${file[@]}" &
    i=$((i + 1))
  done
  wait
  cat "$tmp"/apart*.t | awk -v k="$key" '{ if ($1 > w) w = $1; c += $2 + $3; if ($4 > m) m = $4 }
    END { printf "%s %s %.2f %s 0 0\n", k, w, c / NR, m }' >>"$tmp/results"
  rm -f "$tmp"/apart*
}

status=0
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); processors $set_list ($n of $(nproc)); $rounds rounds; output: $format${NICE:+; nice $NICE}"
for size in $sizes; do
  : >"$tmp/results"
  for ((round = 0; round < rounds; ++round)); do
    for view in default inside; do
      settings=()
      [ "$view" = inside ] && settings=(--settings "$tmp/inside.spk")
      run "$view/1" "${settings[@]}" --size "$size" --threads 1
      run "$view/$n" "${settings[@]}" --size "$size" --threads "$n"
      [ "${INDEPENDENT:-1}" = 0 ] || run_apart "$view/apart" "${settings[@]}" --size "$size"
    done
  done
  # Per view and thread count: the best wall time, with the CPU time, the
  # others' and the host's time of that run; the largest peak. Then the same
  # with the time that was not the run's to use taken out: a one-thread
  # run's time is at least its CPU time (which holds the writer's share
  # too), an n-thread run's the set's time less the others' and the host's
  # over n (its idle time, lost parallelism, stays in).
  awk -v n="$n" -v size="$size" '
    {
      k = $1
      if (!(k in wall) || $2 < wall[k]) { wall[k] = $2; cpu[k] = $3; other[k] = $5; steal[k] = $6 }
      if (k ~ /\/1$/) c = $3 < $2 ? $3 : $2
      else { c = $2 - ($5 + $6) / n; if (c < $3 / n) c = $3 / n }
      if (!(k in own) || c < own[k]) own[k] = c
      if ($4 > peak[k]) peak[k] = $4
      if (!(k in mincpu) || $3 < mincpu[k]) mincpu[k] = $3
    }
    END {
      status = 0
      for (vi = 1; vi <= 2; ++vi) {
        view = vi == 1 ? "default" : "inside"
        one = view "/1"; all = view "/" n
        speedup[view] = wall[one] / wall[all]
        ownSpeedup[view] = own[one] / own[all]
        memOk = peak[all] < 64 * 1024 && peak[one] < 64 * 1024
        if (!memOk) status = 1
        idle = n * wall[all] - cpu[all] - other[all] - steal[all]
        if (idle < 0) idle = 0
        printf "%d x %d, %s view: 1 thread %.2f s (CPU %.2f s), %d threads %.2f s (CPU %.2f s; idle %.2f s, other processes %.2f s, host %.2f s): speed-up %.2f (%.2f with only its own time); peak %.1f MiB (goal under 64: %s)\n",
          size, size, view, wall[one], cpu[one], n, wall[all], cpu[all], idle, other[all], steal[all],
          speedup[view], ownSpeedup[view], peak[all] / 1024, (memOk ? "met" : "MISSED")
        apart = view "/apart"
        if (apart in mincpu && mincpu[apart] > 0) {
          allowed = n * mincpu[one] / mincpu[apart]
          printf "%d x %d, %s view: %d one-thread pictures at once, one a processor: CPU %.2f s each (%+.0f%% over one alone), so the processors allow a speed-up of %.2f; the pipeline reaches %.0f%% of it\n",
            size, size, view, n, mincpu[apart], 100 * (mincpu[apart] / mincpu[one] - 1), allowed, 100 * speedup[view] / allowed
        }
      }
      r = speedup["default"] / speedup["inside"]
      if (r < 0.9) status = 1
      printf "%d x %d: default view speed-up %.2f x the inside view'"'"'s (goal at least 0.90: %s); with only their own time %.2f\n",
        size, size, r, (r >= 0.9 ? "met" : "MISSED"), ownSpeedup["default"] / ownSpeedup["inside"]
      exit status
    }' "$tmp/results" || status=1
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
