#!/usr/bin/env bash
# A zoom movie on a real one-node Slurm cluster, with GNU parallel and into
# ffmpeg, against the same movie drawn by one process.
#
#   slurm_test.sh RENDERER REPOSITORY
#
# Starts munged (a key made here), slurmctld and slurmd on 127.0.0.1 on
# free ports (others when one is taken meanwhile), every file under one
# temporary folder, and stops them at the end. Submits
# scripts/slurm-movie.sbatch as it is with sbatch --wait: an uneven split
# with the user's own --quiet and --threads, more tasks than frames, and an
# array with a failing task.
set -euo pipefail

render=$(realpath "$1")
repo=$(realpath "$2")
sbatch_script=$repo/scripts/slurm-movie.sbatch
make_view=$repo/tests/cluster/make_view.py

for tool in munged mungekey slurmctld slurmd sbatch sinfo scontrol parallel ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

T=$(mktemp -d /tmp/sorapika-slurm.XXXXXX)
pids=()
# stop_pids PID...: SIGTERM, then SIGKILL to those still running after 10 s.
stop_pids() {
  local pid
  for pid in "$@"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "$@"; do
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
stop_all() {
  stop_pids "${pids[@]}"
  rm -rf "$T"
}
trap stop_all EXIT

fail() {
  echo "FAIL: $*" >&2
  for log in "$T"/log/*.log; do [ -f "$log" ] && { echo "== $log" >&2; tail -20 "$log" >&2; }; done
  exit 1
}

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# ---- munge
mkdir -p "$T/munge" "$T/log" "$T/state" "$T/spool" "$T/run"
chmod 755 "$T" "$T/munge"
mungekey --create --keyfile="$T/munge/munge.key"
chmod 600 "$T/munge/munge.key"
munged -F --key-file="$T/munge/munge.key" --socket="$T/munge/munge.socket.2" \
  --pid-file="$T/munge/munged.pid" --seed-file="$T/munge/seed" 2>"$T/log/munged.log" &
pids+=($!)
deadline=$((SECONDS + 60))  # a hang guard only
until [ -S "$T/munge/munge.socket.2" ]; do
  kill -0 "${pids[0]}" 2>/dev/null || fail "munged ended at start"
  [ "$SECONDS" -lt "$deadline" ] || fail "munged made no socket in 60 s"
  sleep 0.05
done

# ---- slurm
# Ports picked free can be taken before the daemons bind them (by another
# cluster of a test beside this one, or by a connection's own port): a
# daemon that cannot bind its port exits at once, and then both start again
# on other ports. The cluster is up when the controller that answers on the
# port is this one (its state folder) and the node is idle.
start_slurm() {
  local attempt ctld_port d_port ctld_pid d_pid state
  export SLURM_CONF=$T/slurm.conf
  for attempt in 1 2 3 4 5; do
    ctld_port=$(free_port)
    d_port=$(free_port)
    while [ "$d_port" = "$ctld_port" ]; do d_port=$(free_port); done
    cat >"$T/slurm.conf" <<CONF
ClusterName=ci
SlurmctldHost=localhost
SlurmctldPort=$ctld_port
SlurmdPort=$d_port
SlurmUser=$(id -un)
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$T/munge/munge.socket.2
StateSaveLocation=$T/state
SlurmdSpoolDir=$T/spool
SlurmctldPidFile=$T/run/slurmctld.pid
SlurmdPidFile=$T/run/slurmd.pid
SlurmctldLogFile=$T/log/slurmctld.log
SlurmdLogFile=$T/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MinJobAge=5
SchedulerParameters=batch_sched_delay=0
ReturnToService=2
NodeName=localhost NodeAddr=127.0.0.1 NodeHostname=localhost CPUs=$(nproc) RealMemory=1000 State=UNKNOWN
PartitionName=main Nodes=localhost Default=YES MaxTime=INFINITE State=UP
CONF
    slurmctld -D -f "$SLURM_CONF" >"$T/log/slurmctld.out" 2>&1 &
    ctld_pid=$!
    slurmd -D -f "$SLURM_CONF" -N localhost >"$T/log/slurmd.out" 2>&1 &
    d_pid=$!
    pids+=("$ctld_pid" "$d_pid")
    # A hang guard only: the daemons answer within a second when nothing is wrong.
    local deadline=$((SECONDS + 60))
    while kill -0 "$ctld_pid" 2>/dev/null && kill -0 "$d_pid" 2>/dev/null; do
      state=$(scontrol show config 2>/dev/null | awk '$1 == "StateSaveLocation" { print $3 }') || true
      [ "$state" = "$T/state" ] && [ "$(sinfo -h -n localhost -o %T 2>/dev/null)" = idle ] && return 0
      [ "$SECONDS" -lt "$deadline" ] || fail "the node is not idle after 60 s: $(sinfo -h -n localhost -o %T 2>&1)"
      sleep 0.05
    done
    echo "slurm: attempt $attempt: a daemon ended at start ($(grep -h -m1 'Address already in use' "$T"/log/*.out || echo 'see its log')); again on other ports" >&2
    stop_pids "$ctld_pid" "$d_pid"
    pids=("${pids[@]:0:${#pids[@]}-2}")
    rm -rf "$T/state" "$T/spool" && mkdir "$T/state" "$T/spool"
  done
  fail "slurmctld or slurmd ended at start on five pairs of ports"
}
start_slurm

# ---- the movie
cd "$T"
python3 "$make_view" a.spk -2 -1.25 2.5
python3 "$make_view" b.spk -0.7485 0.0995 0.01
movie=(--settings "$T/a.spk" --zoom-to "$T/b.spk" --size 64)
mkdir ref
"$render" "${movie[@]}" --frames 10 --png "$T/ref/f%05d.png" --quiet

# The frames of folder $1 are exactly those of the one-process run of $2 frames.
same_frames() {
  local dir=$1 n=$2 ref=${3:-ref} k name
  [ "$(find "$dir" -type f -name '*.png' | wc -l)" = "$n" ] || fail "$dir: $(ls "$dir" | wc -l) files for $n frames: $(ls "$dir")"
  [ "$(find "$dir" -type f ! -name '*.png' | wc -l)" = 0 ] || fail "$dir holds other files: $(ls "$dir")"
  for ((k = 0; k < n; k++)); do
    name=$(printf 'f%05d.png' "$k")
    cmp -s "$dir/$name" "$ref/$name" || fail "$dir/$name differs from the one-process run"
  done
}

export SORAPIKA_RENDER=$render
# submit TASKS FOLDER FRAMES [ARGS...]: sbatch --wait over an array of TASKS
# tasks, the movie's arguments followed by ARGS.
submit() {
  mkdir -p "$T/$2" "$T/out-$2"
  sbatch --wait --array="0-$(($1 - 1))" --chdir="$T/out-$2" --output="$T/out-$2/%A_%a.out" \
    --cpus-per-task=1 --quiet "$sbatch_script" "${movie[@]}" --frames "$3" --png "$T/$2/f%05d.png" "${@:4}"
}

start=$(date +%s)
# 10 frames over 4 tasks: shares of 2, 3, 2, 3, with the user's --quiet and
# --threads (the renderer refuses an option given twice).
submit 4 split 10 --quiet --threads 2 || fail "sbatch --wait failed for the uneven split: $(cat "$T"/out-split/*.out)"
same_frames split 10
grep -q 'draws frames 0..1 on 2 threads' "$T"/out-split/*_0.out || fail "task 0 did not draw frames 0..1 on 2 threads"
grep -q 'draws frames 7..9 on 2 threads' "$T"/out-split/*_3.out || fail "task 3 did not draw frames 7..9 on 2 threads"

# 3 frames over 5 tasks: two tasks have none and end well.
mkdir -p ref3
"$render" "${movie[@]}" --frames 3 --png "$T/ref3/f%05d.png" --quiet
submit 5 spare 3 || fail "sbatch --wait failed with tasks without frames"
same_frames spare 3 ref3
grep -q 'draws frames 0..0 on 1 threads' "$T"/out-spare/*_1.out || fail "task 1 did not draw frame 0 on its one CPU"
[ "$(grep -l 'has no frames' "$T"/out-spare/*.out | wc -l)" = 2 ] || fail "not two tasks without frames"

# A task that cannot write its frame fails the array.
mkdir -p "$T/broken/f00005.png"  # a folder where frame 5 would go
if submit 4 broken 10; then fail "sbatch --wait succeeded although a task failed"; fi
grep -q 'names frame 5 .*/f00005.png, which is a folder' "$T"/out-broken/*_2.out || fail "task 2 did not report its frame"
for k in 0 1 2 3 4 7 8 9; do
  name=$(printf 'f%05d.png' "$k")
  cmp -s "$T/broken/$name" "$T/ref/$name" || fail "the other tasks' frame $name is missing or differs"
done
# An array with a gap (Slurm gives it a step of 1): every task refuses it
# before any frame.
mkdir -p "$T/gap" "$T/out-gap"
if sbatch --wait --array=0-2,4 --chdir="$T/out-gap" --output="$T/out-gap/%A_%a.out" --cpus-per-task=1 --quiet \
  "$sbatch_script" "${movie[@]}" --frames 10 --png "$T/gap/f%05d.png"; then
  fail "sbatch --wait succeeded for an array with a gap"
fi
[ "$(grep -lx "slurm-movie: the array's indices must be contiguous (no gaps): 4 tasks from 0 to 4" "$T"/out-gap/*.out | wc -l)" = 4 ] ||
  fail "not every task of the array with a gap refused it: $(cat "$T"/out-gap/*.out)"
[ -z "$(ls "$T/gap")" ] || fail "the array with a gap drew $(ls "$T/gap")"
echo "slurm: $(($(date +%s) - start)) s for four arrays"

# ---- GNU parallel, locally (-S :), one frame a job
export PARALLEL_HOME=$T/parallel
mkdir -p "$PARALLEL_HOME" par
seq 0 9 | parallel -S : -j 2 "$render" "${movie[@]}" --frames 10 --png "$T/par/f%05d.png" --frame-range {}:{} --quiet
same_frames par 10

# ---- ffmpeg: the stream has every frame; the PNG frames join into a video
"$render" "${movie[@]}" --frames 10 --y4m - --quiet | ffprobe -v error -count_frames -select_streams v:0 \
  -show_entries stream=nb_read_frames,width,height -of csv=p=0 -i - >probe.txt
[ "$(cat probe.txt)" = "64,64,10" ] || fail "ffprobe read the stream as $(cat probe.txt)"
ffmpeg -v error -framerate 30 -i "$T/ref/f%05d.png" -c:v libx264 -pix_fmt yuv420p "$T/movie.mp4"
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$T/movie.mp4")
[ "$frames" = 10 ] || fail "the joined video has $frames frames"
echo "PASS"
