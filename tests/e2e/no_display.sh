#!/usr/bin/env bash
# The window started where no display can be opened: one line on standard
# error, nothing on standard output, exit status 1, and nothing left in the
# temporary folder (the runtime folder that the program makes where
# XDG_RUNTIME_DIR is unset is removed again). The same through scripts/run.sh.
#   no_display.sh SORAPIKA RUN_SH BUILD_DIR
set -u
sorapika=$1 run_sh=$2 build=$3
expected="sorapika: no display could be opened; sorapika-render draws pictures without one"
work=$(mktemp -d "${TMPDIR:-/tmp}/sorapika-nodisplay-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failures=0

# Each case: a name, then the environment changes (env arguments).
check() {
  local name=$1; shift
  local how=$1; shift
  rm -rf "$work/tmp" && mkdir "$work/tmp"
  local cmd
  case $how in
    direct) cmd=("$sorapika") ;;
    run.sh) cmd=(bash "$run_sh" "$build") ;;
  esac
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_RUNTIME_DIR \
      -u XDG_SESSION_TYPE "$@" TMPDIR="$work/tmp" \
      timeout 60 "${cmd[@]}" >"$work/out" 2>"$work/err" </dev/null
  local status=$?
  local err out left
  err=$(cat "$work/err"); out=$(cat "$work/out"); left=$(ls -A "$work/tmp")
  local bad=""
  [ "$status" -eq 1 ] || bad+=" exit status $status, not 1;"
  [ "$err" = "$expected" ] || bad+=" standard error was [$err];"
  [ -z "$out" ] || bad+=" standard output was [$out];"
  [ -z "$left" ] || bad+=" left in the temporary folder: $left;"
  if [ -n "$bad" ]; then
    echo "FAIL: $name ($how):$bad"
    failures=$((failures + 1))
  else
    echo "PASS: $name ($how)"
  fi
}

check "no display variable at all" direct
check "no display variable at all" run.sh
check "X11 asked for, DISPLAY unset" direct QT_QPA_PLATFORM=xcb
check "DISPLAY names no server" direct DISPLAY=:1999 XAUTHORITY="$work/none"
check "DISPLAY names no server" run.sh DISPLAY=:1999 XAUTHORITY="$work/none"
check "an X11 session without its display" direct XDG_SESSION_TYPE=x11
check "Wayland asked for, WAYLAND_DISPLAY unset" direct QT_QPA_PLATFORM=wayland
check "Wayland socket that does not exist" direct QT_QPA_PLATFORM=wayland \
      WAYLAND_DISPLAY="$work/no-such-socket"
check "a list of platforms, none usable" direct "QT_QPA_PLATFORM=wayland;xcb"
check "a platform that does not exist" direct QT_QPA_PLATFORM=no-such-platform

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "every case: one line and exit status 1"
