#!/usr/bin/env bash
# scripts/slurm-movie.sbatch run as a plain script, without Slurm: the array
# variables are set by hand for each case.
#
#   slurm_script_test.sh RENDERER REPOSITORY
#
# A stand-in renderer records the arguments that a task passes on; the real
# renderer draws a movie split over tasks and reads --frames beside the
# script, so that both read the number alike.
set -euo pipefail

render=$(realpath "$1")
repo=$(realpath "$2")
script=$repo/scripts/slurm-movie.sbatch

T=$(mktemp -d "${TMPDIR:-/tmp}/sorapika-slurm-script.XXXXXX")
trap 'rm -rf "$T"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The stand-in: its arguments, one a line, into $T/args.
cat >"$T/stand-in" <<'EOF'
#!/bin/sh
printf '%s\n' "$@" >"${0%/*}/args"
EOF
chmod +x "$T/stand-in"
printf '#!/bin/sh\n' >"$T/not-executable"
mkdir "$T/a-folder"

# run_task OUT ENV... -- ARGS...: the script as one array task, with only
# the variables ENV (NAME=VALUE) of Slurm's set and the stand-in renderer
# unless ENV names another; OUT.out, OUT.err and OUT.status hold the result.
run_task() {
  local out=$1 status=0
  shift
  local vars=()
  while [ "$1" != -- ]; do vars+=("$1"); shift; done
  shift
  rm -f "$T/args"
  env -u SLURM_ARRAY_TASK_ID -u SLURM_ARRAY_TASK_MIN -u SLURM_ARRAY_TASK_MAX -u SLURM_ARRAY_TASK_COUNT \
    -u SLURM_ARRAY_TASK_STEP -u SLURM_CPUS_PER_TASK SORAPIKA_RENDER="$T/stand-in" "${vars[@]}" \
    bash "$script" "$@" >"$out.out" 2>"$out.err" </dev/null || status=$?
  echo "$status" >"$out.status"
}

array3=(SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_MAX=2 SLURM_ARRAY_TASK_COUNT=3 SLURM_ARRAY_TASK_STEP=1)
view=(--settings a.spk --zoom-to b.spk --size 16)
movie=("${view[@]}" --png 'f%05d.png')

# ---- refusals: status 2, the reason as the only line of standard error,
# nothing on standard output (no "draws frames") and no renderer run.
# Each case: NAME|REASON, then the variables, --, the arguments.
refused() {
  local name=${1%%|*} reason="slurm-movie: ${1#*|}"
  shift
  run_task "$T/case" "$@"
  local got
  got=$(cat "$T/case.status")
  [ "$got" = 2 ] || fail "$name: status $got, not 2 ($(cat "$T/case.err"))"
  [ "$(cat "$T/case.err")" = "$reason" ] || fail "$name: said \"$(cat "$T/case.err")\", not \"$reason\""
  [ ! -s "$T/case.out" ] || fail "$name: printed \"$(cat "$T/case.out")\" before refusing"
  [ ! -e "$T/args" ] || fail "$name: ran the renderer with $(tr '\n' ' ' <"$T/args")"
}
refused "count 0|SLURM_ARRAY_TASK_COUNT takes a whole number from 1 to 999999999, not 0" \
  SLURM_ARRAY_TASK_ID=0 SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_MAX=0 SLURM_ARRAY_TASK_COUNT=0 -- "${movie[@]}" --frames 10
refused "count not decimal|SLURM_ARRAY_TASK_COUNT takes a whole number from 1 to 999999999, not 0x3" \
  SLURM_ARRAY_TASK_ID=0 "${array3[@]}" SLURM_ARRAY_TASK_COUNT=0x3 -- "${movie[@]}" --frames 10
refused "count empty|SLURM_ARRAY_TASK_COUNT takes a whole number from 1 to 999999999, not an empty value" \
  SLURM_ARRAY_TASK_ID=0 "${array3[@]}" SLURM_ARRAY_TASK_COUNT= -- "${movie[@]}" --frames 10
refused "task ID with a sign|SLURM_ARRAY_TASK_ID takes a whole number from 0 to 999999999, not +1" \
  SLURM_ARRAY_TASK_ID=+1 "${array3[@]}" -- "${movie[@]}" --frames 10
refused "task ID with a space|SLURM_ARRAY_TASK_ID takes a whole number from 0 to 999999999, not 1 " \
  "SLURM_ARRAY_TASK_ID=1 " "${array3[@]}" -- "${movie[@]}" --frames 10
refused "task ID with a newline|SLURM_ARRAY_TASK_ID takes a whole number from 0 to 999999999, not 1\\x0A" \
  "SLURM_ARRAY_TASK_ID=1"$'\n' "${array3[@]}" -- "${movie[@]}" --frames 10
refused "task ID beyond any array|SLURM_ARRAY_TASK_ID takes a whole number from 0 to 999999999, not 18446744073709551617" \
  SLURM_ARRAY_TASK_ID=18446744073709551617 "${array3[@]}" -- "${movie[@]}" --frames 10
refused "minimum not decimal|SLURM_ARRAY_TASK_MIN takes a whole number from 0 to 999999999, not 1.0" \
  SLURM_ARRAY_TASK_ID=1 "${array3[@]}" SLURM_ARRAY_TASK_MIN=1.0 -- "${movie[@]}" --frames 10
refused "maximum negative|SLURM_ARRAY_TASK_MAX takes a whole number from 0 to 999999999, not -2" \
  SLURM_ARRAY_TASK_ID=1 "${array3[@]}" SLURM_ARRAY_TASK_MAX=-2 -- "${movie[@]}" --frames 10
refused "task above the array|SLURM_ARRAY_TASK_ID (3) is outside the array 0..2" \
  SLURM_ARRAY_TASK_ID=3 "${array3[@]}" -- "${movie[@]}" --frames 10
refused "task below the array|SLURM_ARRAY_TASK_ID (4) is outside the array 5..7" \
  SLURM_ARRAY_TASK_ID=4 SLURM_ARRAY_TASK_MIN=5 SLURM_ARRAY_TASK_MAX=7 SLURM_ARRAY_TASK_COUNT=3 -- "${movie[@]}" --frames 10
refused "minimum above maximum|SLURM_ARRAY_TASK_MIN (2) is above SLURM_ARRAY_TASK_MAX (0)" \
  SLURM_ARRAY_TASK_ID=1 SLURM_ARRAY_TASK_MIN=2 SLURM_ARRAY_TASK_MAX=0 SLURM_ARRAY_TASK_COUNT=3 -- "${movie[@]}" --frames 10
refused "a list with a gap (--array=0-2,4)|the array's indices must be contiguous (no gaps): 4 tasks from 0 to 4" \
  SLURM_ARRAY_TASK_ID=4 SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_MAX=4 SLURM_ARRAY_TASK_COUNT=4 SLURM_ARRAY_TASK_STEP=1 \
  -- "${movie[@]}" --frames 10
refused "count above minimum and maximum|the array's indices must be contiguous (no gaps): 4 tasks from 0 to 2" \
  SLURM_ARRAY_TASK_ID=1 "${array3[@]}" SLURM_ARRAY_TASK_COUNT=4 -- "${movie[@]}" --frames 10
refused "a step (--array=0-6:2)|the array's indices must be contiguous (no :step)" \
  SLURM_ARRAY_TASK_ID=2 SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_MAX=6 SLURM_ARRAY_TASK_COUNT=4 SLURM_ARRAY_TASK_STEP=2 \
  -- "${movie[@]}" --frames 10
refused "no array|not a task of a job array: submit with sbatch --array=0-K" \
  -- "${movie[@]}" --frames 10
refused "no count|SLURM_ARRAY_TASK_COUNT is not set: submit with sbatch --array=0-K" \
  SLURM_ARRAY_TASK_ID=0 SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_MAX=2 -- "${movie[@]}" --frames 10
refused "--y4m|--y4m cannot go with a job array: every task would write the whole stream; give --png PATTERN" \
  SLURM_ARRAY_TASK_ID=0 "${array3[@]}" -- "${movie[@]}" --frames 10 --y4m movie.y4m
refused "--frame-range|--frame-range is the array's to set: give the whole movie's arguments" \
  SLURM_ARRAY_TASK_ID=0 "${array3[@]}" -- "${movie[@]}" --frames 10 --frame-range 0:9
refused "--quiet twice|--quiet given twice" \
  SLURM_ARRAY_TASK_ID=0 "${array3[@]}" -- "${movie[@]}" --frames 10 --quiet --quiet
refused "--threads twice|--threads given twice" \
  SLURM_ARRAY_TASK_ID=0 "${array3[@]}" -- "${movie[@]}" --frames 10 --threads 2 --threads 2
refused "no --frames|the movie needs --frames N" \
  SLURM_ARRAY_TASK_ID=0 "${array3[@]}" -- "${movie[@]}"
refused "no --png|the movie needs --png PATTERN (one file a frame)" \
  SLURM_ARRAY_TASK_ID=0 "${array3[@]}" -- "${view[@]}" --frames 10
refused "--png empty|--png takes a file name, not an empty value" \
  SLURM_ARRAY_TASK_ID=0 "${array3[@]}" -- "${view[@]}" --png '' --frames 10
refused "--frames last|--frames needs a value" \
  SLURM_ARRAY_TASK_ID=0 "${array3[@]}" -- "${movie[@]}" --frames
refused "renderer not in PATH|cannot run the renderer no-such-renderer: no executable file of that name in PATH (set SORAPIKA_RENDER to the renderer's path)" \
  SLURM_ARRAY_TASK_ID=0 "${array3[@]}" SORAPIKA_RENDER=no-such-renderer -- "${movie[@]}" --frames 10
refused "renderer not there|cannot run the renderer $T/no-such-renderer: not an executable file (set SORAPIKA_RENDER to the renderer's path)" \
  SLURM_ARRAY_TASK_ID=0 "${array3[@]}" SORAPIKA_RENDER="$T/no-such-renderer" -- "${movie[@]}" --frames 10
refused "renderer not executable|cannot run the renderer $T/not-executable: not an executable file (set SORAPIKA_RENDER to the renderer's path)" \
  SLURM_ARRAY_TASK_ID=0 "${array3[@]}" SORAPIKA_RENDER="$T/not-executable" -- "${movie[@]}" --frames 10
refused "renderer a folder|cannot run the renderer $T/a-folder: not an executable file (set SORAPIKA_RENDER to the renderer's path)" \
  SLURM_ARRAY_TASK_ID=0 "${array3[@]}" SORAPIKA_RENDER="$T/a-folder" -- "${movie[@]}" --frames 10
refused "no renderer set and none in PATH|cannot run the renderer sorapika-render: no executable file of that name in PATH (set SORAPIKA_RENDER to the renderer's path)" \
  SLURM_ARRAY_TASK_ID=0 "${array3[@]}" PATH=/usr/bin:/bin SORAPIKA_RENDER= -- "${movie[@]}" --frames 10

# ---- tasks that run: the line that they print and the renderer's
# arguments, the user's own followed by what the task adds. Each case:
# NAME|LINE|ADDED (words), then the variables, --, the arguments.
passed() {
  local name line added
  IFS='|' read -r name line added <<<"$1"
  shift
  run_task "$T/case" "$@"
  local got expected
  got=$(cat "$T/case.status")
  [ "$got" = 0 ] || { fail "$name: status $got ($(cat "$T/case.err"))"; return; }
  [ "$(cat "$T/case.out")" = "slurm-movie: $line" ] || fail "$name: printed \"$(cat "$T/case.out")\", not \"slurm-movie: $line\""
  [ ! -s "$T/case.err" ] || fail "$name: said \"$(cat "$T/case.err")\""
  while [ "$1" != -- ]; do shift; done
  shift
  read -r -a added <<<"$added"
  if [ ${#added[@]} = 0 ]; then
    [ ! -e "$T/args" ] || fail "$name: ran the renderer with $(tr '\n' ' ' <"$T/args")"
    return
  fi
  expected=$(printf '%s\n' "$@" "${added[@]}")
  [ -e "$T/args" ] || { fail "$name: the renderer did not run"; return; }
  [ "$(cat "$T/args")" = "$expected" ] ||
    fail "$name: the renderer ran with \"$(tr '\n' ' ' <"$T/args")\", not \"$(tr '\n' ' ' <<<"$expected")\""
}
cpus=$(nproc)
passed "--quiet and --threads passed through|task 1 of 3 draws frames 3..5 on 2 threads|--frame-range 3:5" \
  SLURM_ARRAY_TASK_ID=1 "${array3[@]}" SLURM_CPUS_PER_TASK=4 -- "${movie[@]}" --quiet --threads 2 --frames 10
passed "--threads passed through, --quiet added|task 0 of 3 draws frames 0..2 on 3 threads|--frame-range 0:2 --quiet" \
  SLURM_ARRAY_TASK_ID=0 "${array3[@]}" -- --threads 3 "${movie[@]}" --frames 10
passed "--quiet passed through, --threads added|task 2 of 3 draws frames 6..9 on 4 threads|--frame-range 6:9 --threads 4" \
  SLURM_ARRAY_TASK_ID=2 "${array3[@]}" SLURM_CPUS_PER_TASK=4 -- "${movie[@]}" --frames 10 --quiet
passed "threads of the allocation, as decimal|task 2 of 3 draws frames 6..9 on 8 threads|--frame-range 6:9 --threads 8 --quiet" \
  SLURM_ARRAY_TASK_ID=2 "${array3[@]}" SLURM_CPUS_PER_TASK=08 -- "${movie[@]}" --frames 10
passed "threads of the affinity mask|task 0 of 3 draws frames 0..2 on $cpus threads|--frame-range 0:2 --threads $cpus --quiet" \
  SLURM_ARRAY_TASK_ID=0 "${array3[@]}" -- "${movie[@]}" --frames 10
for task in 0 1 2; do
  range=(0:2 3:5 6:9)
  passed "--frames 010, task $task|task $task of 3 draws frames ${range[task]/:/..} on 1 threads|--frame-range ${range[task]} --threads 1 --quiet" \
    SLURM_ARRAY_TASK_ID=$task "${array3[@]}" SLURM_CPUS_PER_TASK=1 -- "${movie[@]}" --frames 010
done
passed "--frames 09 on an array from 4|task 1 of 2 draws frames 4..8 on 1 threads|--frame-range 4:8 --threads 1 --quiet" \
  SLURM_ARRAY_TASK_ID=5 SLURM_ARRAY_TASK_MIN=4 SLURM_ARRAY_TASK_MAX=5 SLURM_ARRAY_TASK_COUNT=2 SLURM_CPUS_PER_TASK=1 \
  -- "${movie[@]}" --frames 09
passed "array variables with leading zeros|task 1 of 3 draws frames 3..5 on 1 threads|--frame-range 3:5 --threads 1 --quiet" \
  SLURM_ARRAY_TASK_ID=01 SLURM_ARRAY_TASK_MIN=00 SLURM_ARRAY_TASK_MAX=002 SLURM_ARRAY_TASK_COUNT=03 SLURM_ARRAY_TASK_STEP=01 \
  SLURM_CPUS_PER_TASK=1 -- "${movie[@]}" --frames 10
passed "no step given|task 1 of 3 draws frames 3..5 on 1 threads|--frame-range 3:5 --threads 1 --quiet" \
  SLURM_ARRAY_TASK_ID=1 SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_MAX=2 SLURM_ARRAY_TASK_COUNT=3 SLURM_CPUS_PER_TASK=1 \
  -- "${movie[@]}" --frames 10
passed "a task without frames|task 0 of 3 has no frames|" \
  SLURM_ARRAY_TASK_ID=0 "${array3[@]}" -- "${movie[@]}" --frames 2
passed "the renderer found in PATH|task 0 of 1 draws frames 0..9 on 1 threads|--frame-range 0:9 --threads 1 --quiet" \
  SLURM_ARRAY_TASK_ID=0 SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_MAX=0 SLURM_ARRAY_TASK_COUNT=1 SLURM_CPUS_PER_TASK=1 \
  PATH="$T:$PATH" SORAPIKA_RENDER=stand-in -- "${movie[@]}" --frames 10

# ---- --frames read alike by the script and by the renderer: a value that
# the renderer refuses, the script refuses with the renderer's own reason
# (the renderer, given --frames alone, refuses a good value only for want
# of a movie).
for value in 1 010 09 0000000000000000000000000007 10000000 0 00 10000001 99999999999999999999 +5 -5 ' 5' '5 ' 5x 1e3 0x10 ''; do
  renderer_said=$("$render" --frames "$value" 2>&1 >/dev/null | head -1) || true
  run_task "$T/frames" SLURM_ARRAY_TASK_ID=0 SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_MAX=99999999 SLURM_ARRAY_TASK_COUNT=100000000 \
    SLURM_CPUS_PER_TASK=1 -- "${movie[@]}" --frames "$value"
  case $renderer_said in
    "sorapika-render: --frames belongs to a movie"*)
      # Accepted: of 10^8 tasks, task 0 has no frames (the movie has fewer).
      [ "$(cat "$T/frames.status")" = 0 ] || fail "--frames '$value': the renderer takes it, the script said $(cat "$T/frames.err")"
      ;;
    "sorapika-render: --frames takes "*)
      [ "$(cat "$T/frames.status")" = 2 ] || fail "--frames '$value': the renderer refuses it, the script did not"
      [ "$(cat "$T/frames.err")" = "slurm-movie: ${renderer_said#sorapika-render: }" ] ||
        fail "--frames '$value': the script said \"$(cat "$T/frames.err")\", the renderer \"$renderer_said\""
      ;;
    *) fail "--frames '$value': the renderer said \"$renderer_said\"" ;;
  esac
done

# ---- the real renderer: --frames 010 with the user's --quiet and --threads
# over three tasks draws all ten frames, those of one process; a
# --threads=N form is the renderer's to refuse, before any frame.
cd "$T"
python3 "$repo/tests/cluster/make_view.py" a.spk -2 -1.25 2.5
python3 "$repo/tests/cluster/make_view.py" b.spk -0.7485 0.0995 0.01
mkdir ref split
"$render" "${view[@]}" --png ref/f%05d.png --frames 10 --quiet
for task in 0 1 2; do
  run_task "$T/real$task" SLURM_ARRAY_TASK_ID=$task "${array3[@]}" SORAPIKA_RENDER="$render" \
    -- "${view[@]}" --png split/f%05d.png --frames 010 --quiet --threads 2
  [ "$(cat "$T/real$task.status")" = 0 ] || fail "real renderer, task $task: status $(cat "$T/real$task.status"): $(cat "$T/real$task.err")"
done
[ "$(ls split | wc -l)" = 10 ] || fail "three tasks of --frames 010 made $(ls split | tr '\n' ' ')"
for ((k = 0; k < 10; k++)); do
  name=$(printf 'f%05d.png' "$k")
  cmp -s "ref/$name" "split/$name" || fail "frame $k of the split differs from one process's or is missing"
done
mkdir eq
run_task "$T/eq" SLURM_ARRAY_TASK_ID=0 "${array3[@]}" SORAPIKA_RENDER="$render" \
  -- "${view[@]}" --png eq/f%05d.png --frames 10 --threads=2
[ "$(cat "$T/eq.status")" = 2 ] || fail "--threads=2: status $(cat "$T/eq.status")"
grep -qx 'sorapika-render: --threads=2: give the value of --threads as the next argument (--threads 2)' "$T/eq.err" ||
  fail "--threads=2: the renderer said $(head -1 "$T/eq.err")"
[ -z "$(ls eq)" ] || fail "--threads=2 left $(ls eq)"

if [ "$failures" != 0 ]; then
  echo "$failures failures" >&2
  exit 1
fi
echo PASS
