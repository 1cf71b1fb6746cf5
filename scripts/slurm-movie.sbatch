#!/usr/bin/env bash
# A zoom movie drawn by a Slurm job array: each array task draws one
# contiguous share of the frames with sorapika-render.
#
#   sbatch --array=0-K scripts/slurm-movie.sbatch ARGS...
#
# ARGS are sorapika-render's own movie arguments without --frame-range, and
# must hold --frames N and --png PATTERN (one file a frame). Task i of the
# array's T tasks (i counted from the array's first index) draws frames
# floor(i N / T) .. floor((i + 1) N / T) - 1, so the shares differ by at
# most one frame and a task without frames ends at once with status 0.
# Each task computes with --threads set to its allocation's CPU count
# (SLURM_CPUS_PER_TASK), or to the processors of its affinity mask when the
# job asked for none. The renderer is SORAPIKA_RENDER when set, otherwise
# sorapika-render from PATH. A frame file is put in place only when
# complete, and --resume (among ARGS) lets a resubmitted array skip the
# frames already drawn. Join the frames afterwards with ffmpeg, e.g.
#
#   ffmpeg -framerate 30 -i frames/f%05d.png -c:v libx264 -pix_fmt yuv420p movie.mp4
#
#SBATCH --job-name=sorapika-movie
set -euo pipefail

render=${SORAPIKA_RENDER:-sorapika-render}
die() {
  echo "slurm-movie: $*" >&2
  exit 2
}

frames= png=
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case ${args[i]} in
    --frames) frames=${args[i + 1]:-} ;;
    --png) png=${args[i + 1]:-} ;;
    --frame-range) die "--frame-range is the array's to set: give the whole movie's arguments" ;;
  esac
done
[ -n "$png" ] || die "the movie needs --png PATTERN (one file a frame)"
[[ $frames =~ ^[0-9]+$ ]] || die "the movie needs --frames N"

[ -n "${SLURM_ARRAY_TASK_ID:-}" ] || die "not a task of a job array: submit with sbatch --array=0-K"
step=${SLURM_ARRAY_TASK_STEP:-1}
[ "$step" = 1 ] || die "the array's indices must be contiguous (no :step)"
first_index=${SLURM_ARRAY_TASK_MIN:-0}
count=${SLURM_ARRAY_TASK_COUNT:-$((${SLURM_ARRAY_TASK_MAX:-$SLURM_ARRAY_TASK_ID} - first_index + 1))}
task=$((SLURM_ARRAY_TASK_ID - first_index))

first=$((task * frames / count))
last=$(((task + 1) * frames / count - 1))
if [ "$first" -gt "$last" ]; then
  echo "slurm-movie: task $task of $count has no frames"
  exit 0
fi

threads=${SLURM_CPUS_PER_TASK:-$(nproc)}  # nproc counts the affinity mask
echo "slurm-movie: task $task of $count draws frames $first..$last on $threads threads"
exec "$render" "$@" --frame-range "$first:$last" --threads "$threads" --quiet
