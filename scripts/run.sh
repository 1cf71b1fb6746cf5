#!/usr/bin/env bash
# Starts the window when it is built; otherwise draws the default picture
# with the headless renderer.
set -euo pipefail
build=${1:-build}
if [ -x "$build/app/sorapika" ]; then
  exec "$build/app/sorapika"
fi
out="$build/sorapika-default.bmp"
"$build/app/sorapika-render" --bmp "$out"
echo "The default picture is in $out"
