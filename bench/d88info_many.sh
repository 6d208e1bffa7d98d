#!/usr/bin/env bash
# d88info over a folder of images: one call over all of them against one
# call per image, side by side in one run (wall time, best of ROUNDS), and
# the peak memory of one call over 10 images and over all of them, which
# must not grow with the number of images (one is held at a time).
# Usage: bench/d88info_many.sh [BUILD_DIR] [COUNT] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
count=${2:-1000}
rounds=${3:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
d88info=$build/d88info/d88info

mkdir "$work/images"
"$build/bench/make_collection" "$work/images" "$count"
images=("$work/images"/*.d88)

milliseconds() { echo $(( $(date +%s%N) / 1000000 )); }
best_one=""
best_each=""
for _ in $(seq "$rounds"); do
  start=$(milliseconds)
  "$d88info" --json "${images[@]}" >/dev/null
  ms=$(( $(milliseconds) - start ))
  if [ -z "$best_one" ] || [ "$ms" -lt "$best_one" ]; then best_one=$ms; fi
  start=$(milliseconds)
  for image in "${images[@]}"; do "$d88info" --json "$image"; done >/dev/null
  ms=$(( $(milliseconds) - start ))
  if [ -z "$best_each" ] || [ "$ms" -lt "$best_each" ]; then best_each=$ms; fi
done
echo "== d88info --json on $count images, wall ms (best of $rounds)"
echo "  one call over all:  $best_one"
echo "  one call per image: $best_each"
awk -v a="$best_one" -v b="$best_each" 'BEGIN { printf "== ratio one call / calls per image: %.3f\n", a / b }'

# Peak resident memory (KiB) of one call; the text form too, which is the
# longest.
echo "== peak KiB of one call"
for n in 10 "$count"; do
  for form in --json --brief ""; do
    # shellcheck disable=SC2086 # an empty form is no word
    peak=$(/usr/bin/time -f %M "$d88info" $form "${images[@]:0:$n}" 2>&1 >/dev/null | tail -n 1)
    echo "  $n images ${form:-(text)}: $peak"
  done
done
