#!/bin/bash
# Runs a test program against an X server of its own (Xvfb on a free
# display, Qt's xcb platform), where Qt takes the key bindings of a Linux
# desktop, which the offscreen platform does not have. Exit status: the
# program's, or 77 (skipped) when Xvfb is not installed.
set -u
if ! command -v Xvfb >/dev/null; then
  echo "Xvfb is not installed (scripts/install-deps.sh)"
  exit 77
fi
dir=$(mktemp -d)
xvfb=
cleanup() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
# Xvfb writes its display number to the pipe once it accepts clients.
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
display=
read -r display <"$dir/display"
if [ -z "$display" ]; then
  echo "Xvfb did not start:"
  cat "$dir/xvfb.log"
  exit 1
fi
DISPLAY=":$display" QT_QPA_PLATFORM=xcb QT_ENABLE_HIGHDPI_SCALING=0 "$@"
