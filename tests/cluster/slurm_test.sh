#!/usr/bin/env bash
# A zoom movie on a real one-node Slurm cluster, with GNU parallel and into
# ffmpeg, against the same movie drawn by one process.
#
#   slurm_test.sh RENDERER REPOSITORY
#
# Starts munged (a key made here), slurmctld and slurmd on 127.0.0.1 on
# free ports, every file under one temporary folder, and stops them at the
# end. Submits scripts/slurm-movie.sbatch as it is with sbatch --wait:
# an uneven split, more tasks than frames, and an array with a failing task.
set -euo pipefail

render=$(realpath "$1")
repo=$(realpath "$2")
sbatch_script=$repo/scripts/slurm-movie.sbatch
make_view=$repo/tests/cluster/make_view.py

for tool in munged mungekey slurmctld slurmd sbatch sinfo parallel ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

T=$(mktemp -d /tmp/sorapika-slurm.XXXXXX)
pids=()
stop_all() {
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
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
for _ in $(seq 100); do [ -S "$T/munge/munge.socket.2" ] && break; sleep 0.05; done
[ -S "$T/munge/munge.socket.2" ] || fail "munged did not start"

# ---- slurm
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
export SLURM_CONF=$T/slurm.conf
slurmctld -D -f "$SLURM_CONF" >"$T/log/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" -N localhost >"$T/log/slurmd.out" 2>&1 &
pids+=($!)
listening() { ss -Hltn "sport = :$1" | grep -q .; }
for _ in $(seq 200); do listening "$ctld_port" && listening "$d_port" && break; sleep 0.05; done
listening "$ctld_port" && listening "$d_port" || fail "slurmctld or slurmd did not listen"
for _ in $(seq 200); do [ "$(sinfo -h -n localhost -o %T 2>/dev/null)" = idle ] && break; sleep 0.05; done
[ "$(sinfo -h -n localhost -o %T)" = idle ] || fail "the node is not idle: $(sinfo -h -n localhost -o %T)"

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
submit() {  # submit TASKS FOLDER FRAMES: sbatch --wait over an array of TASKS tasks
  mkdir -p "$T/$2" "$T/out-$2"
  sbatch --wait --array="0-$(($1 - 1))" --chdir="$T/out-$2" --output="$T/out-$2/%A_%a.out" \
    --cpus-per-task=1 --quiet "$sbatch_script" "${movie[@]}" --frames "$3" --png "$T/$2/f%05d.png"
}

start=$(date +%s)
# 10 frames over 4 tasks: shares of 2, 3, 2, 3.
submit 4 split 10 || fail "sbatch --wait failed for the uneven split: $(cat "$T"/out-split/*.out)"
same_frames split 10
grep -q 'draws frames 0..1 ' "$T"/out-split/*_0.out || fail "task 0 did not draw frames 0..1"
grep -q 'draws frames 7..9 ' "$T"/out-split/*_3.out || fail "task 3 did not draw frames 7..9"

# 3 frames over 5 tasks: two tasks have none and end well.
mkdir -p ref3
"$render" "${movie[@]}" --frames 3 --png "$T/ref3/f%05d.png" --quiet
submit 5 spare 3 || fail "sbatch --wait failed with tasks without frames"
same_frames spare 3 ref3
[ "$(grep -l 'has no frames' "$T"/out-spare/*.out | wc -l)" = 2 ] || fail "not two tasks without frames"

# A task that cannot write its frame fails the array.
mkdir -p "$T/broken/f00005.png"  # a folder where frame 5 would go
if submit 4 broken 10; then fail "sbatch --wait succeeded although a task failed"; fi
grep -q 'names frame 5 .*/f00005.png, which is a folder' "$T"/out-broken/*_2.out || fail "task 2 did not report its frame"
for k in 0 1 2 3 4 7 8 9; do
  name=$(printf 'f%05d.png' "$k")
  cmp -s "$T/broken/$name" "$T/ref/$name" || fail "the other tasks' frame $name is missing or differs"
done
echo "slurm: $(($(date +%s) - start)) s for three arrays"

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
