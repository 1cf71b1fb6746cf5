#!/usr/bin/env bash
# Starts the window when it is built; otherwise draws the default picture
# with the headless renderer. Where no display can be opened the window says
# so in one line and ends with exit status 1, and so does this script.
set -euo pipefail
build=${1:-build}
if [ -x "$build/app/sorapika" ]; then
  exec "$build/app/sorapika"
fi
out="$build/sorapika-default.bmp"
"$build/app/sorapika-render" --bmp "$out"
echo "The default picture is in $out"
