#!/usr/bin/env bash
# The window ended by a signal (offscreen platform): INT, TERM and HUP end it
# as 終了 does, so that the folders of the run (Qt's settings and runtime
# folders in TMPDIR) are removed, and the program then ends by that signal.
# A signal that the window was started with ignored stays ignored.
#   window_signals.sh SORAPIKA
set -u
# Job control: a background job of a script would otherwise start with INT
# ignored.
set -m
sorapika=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/sorapika-signals-XXXXXX") || exit 1
pid=
trap '[ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Starts the window with TMPDIR of its own (and no XDG_RUNTIME_DIR), `ignored`
# ignored, and waits until it has made both folders of the run.
start() {
  local ignored=$1
  rm -rf "$work/tmp" && mkdir "$work/tmp"
  if [ -n "$ignored" ]; then
    env -u XDG_RUNTIME_DIR QT_QPA_PLATFORM=offscreen TMPDIR="$work/tmp" \
        bash -c "trap '' $ignored; exec \"\$0\"" "$sorapika" >"$work/out" 2>"$work/err" </dev/null &
  else
    env -u XDG_RUNTIME_DIR QT_QPA_PLATFORM=offscreen TMPDIR="$work/tmp" \
        "$sorapika" >"$work/out" 2>"$work/err" </dev/null &
  fi
  pid=$!
  for _ in $(seq 1 1200); do  # up to a minute (sanitizers, emulation)
    if [ -n "$(ls -d "$work/tmp"/sorapika-qt-* 2>/dev/null)" ] &&
       [ -n "$(ls -d "$work/tmp"/sorapika-runtime-* 2>/dev/null)" ]; then
      sleep 0.2  # the window's first events
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

# Waits for the window to end; sets `status`.
finish() {
  local n
  for n in $(seq 1 1200); do  # up to a minute (a guard against a hang)
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"; wait "$pid" 2>/dev/null; pid=; status=timeout; return
  fi
  wait "$pid"; status=$?; pid=
}

for sig in INT TERM HUP; do
  number=$(kill -l "$sig")
  if ! start ""; then fail "$sig: the window did not start: $(cat "$work/err")"; continue; fi
  kill -s "$sig" "$pid"
  finish
  left=$(ls -A "$work/tmp")
  if [ "$status" != $((128 + number)) ]; then
    fail "$sig: status $status, not $((128 + number)) (ended by the signal)"
  elif [ -n "$left" ]; then
    fail "$sig: left in the temporary folder: $left"
  else
    echo "PASS: $sig ends the window by $sig, nothing left"
  fi
done

# Started with HUP ignored (nohup): a hang-up changes nothing, TERM still ends.
if start HUP; then
  kill -s HUP "$pid"
  sleep 0.5
  if ! kill -0 "$pid" 2>/dev/null; then
    finish
    fail "HUP ignored at the start: the window ended on HUP (status $status)"
  else
    kill -s TERM "$pid"
    finish
    left=$(ls -A "$work/tmp")
    if [ "$status" != 143 ] || [ -n "$left" ]; then
      fail "HUP ignored at the start: TERM then gave status $status, left: $left"
    else
      echo "PASS: HUP ignored at the start stays ignored; TERM still ends, nothing left"
    fi
  fi
else
  fail "the window did not start with HUP ignored: $(cat "$work/err")"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "every case as expected"
