#!/usr/bin/env bash
# A zoom movie drawn by a Slurm job array: each array task draws one
# contiguous share of the frames with sorapika-render.
#
#   sbatch --array=0-K scripts/slurm-movie.sbatch ARGS...
#
# ARGS are sorapika-render's own movie arguments without --frame-range and
# --y4m (every task would write the whole stream), and must hold --frames N
# and --png PATTERN (one file a frame). Task i of the array's T tasks (i
# counted from the array's first index) draws frames
# floor(i N / T) .. floor((i + 1) N / T) - 1, so the shares differ by at
# most one frame and a task without frames ends at once with status 0.
# Numbers are read as the renderer reads them: decimal, leading zeros
# allowed (--frames 010 is 10), no sign.
# Each task computes with the --threads and --quiet of ARGS when given;
# otherwise with --quiet and with --threads set to its allocation's CPU
# count (SLURM_CPUS_PER_TASK), or to the processors of its affinity mask
# when the job asked for none. The renderer is SORAPIKA_RENDER when set,
# otherwise sorapika-render from PATH. A frame file is put in place only
# when complete, and --resume (among ARGS) lets a resubmitted array skip
# the frames already drawn. Join the frames afterwards with ffmpeg, e.g.
#
#   ffmpeg -framerate 30 -i frames/f%05d.png -c:v libx264 -pix_fmt yuv420p movie.mp4
#
# Arguments, array variables (SLURM_ARRAY_TASK_ID, _MIN, _MAX, _COUNT and
# _STEP) and the renderer are checked before anything is drawn; a fault is
# refused with "slurm-movie: REASON" on standard error and status 2.
#
#SBATCH --job-name=sorapika-movie
set -euo pipefail

render=${SORAPIKA_RENDER:-sorapika-render}
die() {
  echo "slurm-movie: $*" >&2
  exit 2
}

# $1 as the renderer shows a value in a refusal: control bytes as \xHH, at
# most 60 bytes then "...", an empty value as "an empty value".
shown() {
  local LC_ALL=C value=$1 out='' c k
  [ -n "$value" ] || { echo "an empty value"; return; }
  for ((k = 0; k < ${#value} && k < 60; k++)); do
    c=${value:k:1}
    if [[ $c == [[:cntrl:]] ]]; then out+=$(printf '\\x%02X' "'$c"); else out+=$c; fi
  done
  [ ${#value} -le 60 ] || out+=...
  printf '%s\n' "$out"
}

# whole VAR NAME VALUE LOW HIGH: sets VAR to VALUE read as the renderer reads
# a whole number (decimal digits only, leading zeros allowed, no sign or
# space) when it lies in LOW..HIGH; refuses it otherwise, naming NAME.
whole() {
  local var=$1 name=$2 value=$3 low=$4 high=$5 digits
  digits=${value#"${value%%[!0]*}"}  # without its leading zeros
  if [[ ! $value =~ ^[0-9]+$ ]] || [ ${#digits} -gt ${#high} ] || ((10#0$digits < low || 10#0$digits > high)); then
    die "$name takes a whole number from $low to $high, not $(shown "$value")"
  fi
  printf -v "$var" %d $((10#0$digits))
}

# The movie's arguments. A value never looks like an option (the renderer
# refuses that), so every argument that names an option is that option.
declare -A given=()
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  option=${args[i]}
  case $option in
    --frames | --png | --threads | --quiet)
      [ -z "${given[$option]+set}" ] || die "$option given twice"
      given[$option]=
      if [ "$option" != --quiet ]; then
        [ $((i + 1)) -lt ${#args[@]} ] || die "$option needs a value"
        given[$option]=${args[i + 1]}
      fi ;;
    --frame-range) die "--frame-range is the array's to set: give the whole movie's arguments" ;;
    --y4m) die "--y4m cannot go with a job array: every task would write the whole stream; give --png PATTERN" ;;
  esac
done
png=${given[--png]-} frames=${given[--frames]-} threads=${given[--threads]-}
[ -n "${given[--png]+set}" ] || die "the movie needs --png PATTERN (one file a frame)"
[ -n "$png" ] || die "--png takes a file name, not an empty value"
[ -n "${given[--frames]+set}" ] || die "the movie needs --frames N"
# The renderer's limit of --frames (kMaxZoomFrames); the test slurm_script
# checks that the two read every value alike.
whole frames --frames "$frames" 1 10000000

# The array. Slurm sets every variable; by hand, SLURM_ARRAY_TASK_STEP may
# be left out.
limit=999999999
[ -n "${SLURM_ARRAY_TASK_ID+set}" ] || die "not a task of a job array: submit with sbatch --array=0-K"
for var in SLURM_ARRAY_TASK_MIN SLURM_ARRAY_TASK_MAX SLURM_ARRAY_TASK_COUNT; do
  [ -n "${!var+set}" ] || die "$var is not set: submit with sbatch --array=0-K"
done
whole id SLURM_ARRAY_TASK_ID "$SLURM_ARRAY_TASK_ID" 0 $limit
whole first_index SLURM_ARRAY_TASK_MIN "$SLURM_ARRAY_TASK_MIN" 0 $limit
whole last_index SLURM_ARRAY_TASK_MAX "$SLURM_ARRAY_TASK_MAX" 0 $limit
whole count SLURM_ARRAY_TASK_COUNT "$SLURM_ARRAY_TASK_COUNT" 1 $limit
whole step SLURM_ARRAY_TASK_STEP "${SLURM_ARRAY_TASK_STEP-1}" 1 $limit
[ "$step" = 1 ] || die "the array's indices must be contiguous (no :step)"
[ "$first_index" -le "$last_index" ] ||
  die "SLURM_ARRAY_TASK_MIN ($first_index) is above SLURM_ARRAY_TASK_MAX ($last_index)"
[ "$count" = $((last_index - first_index + 1)) ] ||
  die "the array's indices must be contiguous (no gaps): $count tasks from $first_index to $last_index"
[ "$id" -ge "$first_index" ] && [ "$id" -le "$last_index" ] ||
  die "SLURM_ARRAY_TASK_ID ($id) is outside the array $first_index..$last_index"
task=$((id - first_index))

if [[ $render == */* ]]; then where="not an executable file"; else where="no executable file of that name in PATH"; fi
renderer=$(type -P -- "$render") ||
  die "cannot run the renderer $(shown "$render"): $where (set SORAPIKA_RENDER to the renderer's path)"

if [ -z "${given[--threads]+set}" ]; then
  if [ -n "${SLURM_CPUS_PER_TASK:-}" ]; then
    whole threads SLURM_CPUS_PER_TASK "$SLURM_CPUS_PER_TASK" 1 $limit
  else
    threads=$(nproc)  # nproc counts the affinity mask
  fi
  own=(--threads "$threads")
else
  own=()
fi
[ -n "${given[--quiet]+set}" ] || own+=(--quiet)

first=$((task * frames / count))
last=$(((task + 1) * frames / count - 1))
if [ "$first" -gt "$last" ]; then
  echo "slurm-movie: task $task of $count has no frames"
  exit 0
fi

echo "slurm-movie: task $task of $count draws frames $first..$last on $threads threads"
exec "$renderer" "$@" --frame-range "$first:$last" "${own[@]}"
