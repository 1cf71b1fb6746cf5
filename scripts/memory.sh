#!/usr/bin/env bash
# Peak resident memory ("high water mark") of
#   1. sorapika-render drawing the default picture into a bitmap file
#      (goal: under 40 MiB), from GNU time's maximum resident set size;
#   1b. sorapika-render streaming large pictures: the default view at
#      8192 x 8192 to PNG and at 32768 x 32768 to BMP (a 3.2 GB file in a
#      temporary folder; about a minute on 15 cores), goal under 64 MiB each;
#   2. the window, sorapika, after start-up and after one drawing (goal:
#      under 120 MiB), from VmHWM in /proc while it runs in an Xvfb server
#      of its own: 開 始 is pressed with Alt+G, the drawing is taken as done
#      when the program's CPU time has grown and then stays still, and the
#      program is ended with File > 終了 (Alt+F, X).
# Prints the figures and fails when a goal is missed. The window part is
# skipped (with a note) when the window, Xvfb or xdotool is missing.
#
#   scripts/memory.sh [BUILD]      (default build folder: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
render="$build/app/sorapika-render"
window="$build/app/sorapika"
render_goal_kib=$((40 * 1024))
window_goal_kib=$((120 * 1024))
status=0

tmp=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }

verdict() {  # name kib goal_kib
  if [ "$2" -lt "$3" ]; then
    echo "$1: peak resident $(mib "$2") ($2 KiB), goal under $(mib "$3"): met"
  else
    echo "$1: peak resident $(mib "$2") ($2 KiB), goal under $(mib "$3"): MISSED"
    status=1
  fi
}

# 1. The headless renderer.
if [ ! -x "$render" ]; then
  echo "no $render: build first (make build)" >&2
  exit 1
fi
/usr/bin/time -f '%M %e %U %S' -o "$tmp/render.time" "$render" --bmp "$tmp/default.bmp"
read -r kib elapsed user sys <"$tmp/render.time"
verdict "sorapika-render, default picture, $(nproc) threads (${elapsed} s, ${user} s user)" \
  "$kib" "$render_goal_kib"
/usr/bin/time -f '%M' -o "$tmp/render1.time" "$render" --threads 1 --bmp "$tmp/default1.bmp"
verdict "sorapika-render, default picture, 1 thread" "$(cat "$tmp/render1.time")" "$render_goal_kib"

# 1b. Large pictures, rows streamed into the file.
large_goal_kib=$((64 * 1024))
/usr/bin/time -f '%M %e' -o "$tmp/png8k.time" "$render" --quiet --size 8192 --png "$tmp/p8k.png"
read -r kib elapsed <"$tmp/png8k.time"
verdict "sorapika-render --size 8192 --png (${elapsed} s)" "$kib" "$large_goal_kib"
rm -f "$tmp/p8k.png"
/usr/bin/time -f '%M %e' -o "$tmp/bmp32k.time" "$render" --quiet --size 32768 --bmp "$tmp/p32k.bmp"
read -r kib elapsed <"$tmp/bmp32k.time"
verdict "sorapika-render --size 32768 --bmp (${elapsed} s, $(stat -c %s "$tmp/p32k.bmp") bytes)" "$kib" "$large_goal_kib"
rm -f "$tmp/p32k.bmp"

# 2. The window.
if [ ! -x "$window" ] || ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
  echo "window: skipped (needs $window, Xvfb and xdotool)"
  exit "$status"
fi

hwm() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

display=""
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
    display=$n
    break
  fi
done
[ -n "$display" ] || { echo "window: no free X display" >&2; exit 1; }
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  sleep 0.1
done
export DISPLAY=":$display"
export QT_QPA_PLATFORM=xcb

"$window" >"$tmp/window.log" 2>&1 &
app_pid=$!
wid=$(timeout 30 xdotool search --sync --onlyvisible --pid "$app_pid" 2>/dev/null | head -1 || true)
if [ -z "$wid" ]; then
  echo "window: it did not appear within 30 s" >&2
  cat "$tmp/window.log" >&2
  exit 1
fi
sleep 1
start_kib=$(hwm "$app_pid")
cpu_before=$(cpu_ticks "$app_pid")

xdotool windowfocus --sync "$wid" 2>/dev/null || true
xdotool key alt+g
# Done: the CPU time has grown by at least 5 ticks and stays still for 1 s.
last=$cpu_before
still=0
drawn=0
for _ in $(seq 240); do
  sleep 0.25
  now=$(cpu_ticks "$app_pid")
  if [ "$now" -eq "$last" ]; then still=$((still + 1)); else still=0; fi
  last=$now
  if [ $((now - cpu_before)) -ge 5 ] && [ "$still" -ge 4 ]; then
    drawn=1
    break
  fi
done
drawn_kib=$(hwm "$app_pid")
ticks=$(( $(cpu_ticks "$app_pid") - cpu_before ))
hz=$(getconf CLK_TCK)

echo "sorapika after start-up: peak resident $(mib "$start_kib") ($start_kib KiB)"
if [ "$drawn" -ne 1 ]; then
  echo "window: no drawing seen after Alt+G (CPU grew by $ticks ticks)" >&2
  status=1
fi
verdict "sorapika after one drawing (drawing took $(awk -v t="$ticks" -v h="$hz" 'BEGIN { printf "%.2f", t / h }') s CPU)" \
  "$drawn_kib" "$window_goal_kib"

xdotool key alt+f
sleep 0.5
xdotool key x
for _ in $(seq 50); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$app_pid" 2>/dev/null; then
  echo "window: still running 5 s after File > 終了; ended with SIGTERM" >&2
  kill "$app_pid"
  status=1
fi
wait "$app_pid" 2>/dev/null || true
app_pid=""
exit "$status"
