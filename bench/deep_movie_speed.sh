#!/usr/bin/env bash
# Throughput and memory of a movie of deep views against one deep still of
# the same pixel count, both on all hardware threads and written as PNG
# files: FRAMES frames of 256 x 256 (a movie from a view to itself) against
# a still of FRAMES x 256^2 pixels. The view is 1e-30 wide around the
# rabbit Julia set's fixed point alpha, where the picture is alike at every
# scale (a large share of it in the set, to M = 2000), so both do about the
# same work a pixel. Each is run ROUNDS times in turn and the best time
# counts; the peak resident memory of the best run is shown beside it.
# Then the memory of movies whose frames each hold long reference orbits
# (M = 10^6, the set's pixels running to M: two orbits of 10^6 points a
# frame) against one still of that view: at most two frames are in flight,
# so the movies' peak stays about twice the still's whatever their length.
# Prints the figures.
#
#   bench/deep_movie_speed.sh [BUILD] [ROUNDS] [FRAMES]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-3}
frames=${3:-24}
render="$build/app/sorapika-render"
[ -x "$render" ] || { echo "no $render: build first (make build)" >&2; exit 1; }
command -v /usr/bin/time >/dev/null || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat >"$tmp/view.txt" <<'END'
sorapika-view 1
arithmetic = exact
set = julia
centre-re = -0.27633762359311752553372836536756596776259261179807
centre-im = 0.47972798430939488941617165190805970460453866168245
width = 1e-30
max-count = 2000
julia-re = -0.122561166876654000002
julia-im = 0.744861766619744000001
set-colour = 255 255 160
outer-colour = 255 160 0
boundary = 1
red = 4 64
green = 2 32
blue = 0 0
invert = 0
zoom = 2
END
side=$(awk -v f="$frames" 'BEGIN { printf "%d", sqrt(f * 256 * 256) + 0.5 }')

# "seconds kilobytes" of one run of the command.
measure() {
  /usr/bin/time -f "%e %M" -o "$tmp/time.txt" "$@"
  cat "$tmp/time.txt"
}
best() { sort -g | head -1; }

: >"$tmp/movie.t"
: >"$tmp/still.t"
for ((r = 0; r < rounds; r++)); do
  rm -rf "$tmp/f" && mkdir "$tmp/f"
  measure "$render" --quiet --view "$tmp/view.txt" --zoom-to "$tmp/view.txt" --frames "$frames" --size 256 \
    --png "$tmp/f/f%05d.png" >>"$tmp/movie.t"
  measure "$render" --quiet --view "$tmp/view.txt" --size "$side" --png "$tmp/still.png" >>"$tmp/still.t"
done
read -r movie movieKb < <(best <"$tmp/movie.t")
read -r still stillKb < <(best <"$tmp/still.t")
awk -v f="$frames" -v side="$side" -v m="$movie" -v s="$still" -v mk="$movieKb" -v sk="$stillKb" -v c="$(nproc)" 'BEGIN {
  mp = f * 256 * 256 / m / 1e6; sp = side * side / s / 1e6
  printf "deep movie %d x 256^2: %.3f s (%.2f Mpixel/s, %.0f MiB)   still %d^2: %.3f s (%.2f Mpixel/s, %.0f MiB)   ratio %.2f  (%d threads)\n",
    f, m, mp, mk / 1024, side, s, sp, sk / 1024, mp / sp, c
}'

sed 's/^max-count = 2000$/max-count = 1000000/' "$tmp/view.txt" >"$tmp/long.txt"
sed 's/^width = 1e-30$/width = 1e-3/' "$tmp/long.txt" >"$tmp/long-start.txt"
read -r t kb < <(measure "$render" --quiet --view "$tmp/long.txt" --size 16 --png "$tmp/still.png")
printf 'M = 10^6, 16 x 16: still %.0f MiB (%s s)' "$(awk -v k="$kb" 'BEGIN { print k / 1024 }')" "$t"
for n in 2 6; do
  rm -rf "$tmp/f" && mkdir "$tmp/f"
  read -r t kb < <(measure "$render" --quiet --view "$tmp/long-start.txt" --zoom-to "$tmp/long.txt" --frames "$n" \
    --size 16 --png "$tmp/f/f%05d.png")
  printf '   movie of %d frames %.0f MiB (%s s)' "$n" "$(awk -v k="$kb" 'BEGIN { print k / 1024 }')" "$t"
done
echo
