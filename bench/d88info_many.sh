#!/usr/bin/env bash
# d88info over a folder of images: one call over all of them against one
# call per image, interleaved in one run (wall time, median and quartiles of
# ROUNDS, at every CPU set of cpu_sets.sh), and
# the peak memory of one call over 10 images and over all of them, which
# must not grow with the number of images (one is held at a time).
# Usage: bench/d88info_many.sh [BUILD_DIR] [COUNT] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
count=${2:-1000}
rounds=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
d88info=$build/d88info/d88info

mkdir "$work/images"
"$build/bench/make_collection" "$work/images" "$count"
images=("$work/images"/*.d88)

# shellcheck source=bench/cpu_sets.sh
. "$here/cpu_sets.sh"
milliseconds() { echo $(( $(date +%s%N) / 1000000 )); }
# The median and quartiles of the numbers on standard input.
quartiles() { sort -n | awk '{ v[NR] = $1 } END { printf "%s %s %s\n", v[int(NR / 2) + 1], v[int(NR / 4) + 1], v[int(3 * NR / 4) + 1] }'; }
for cpus in $(cpu_sets); do
  pin_shell "$cpus"
  one=()
  each=()
  # Interleaved: each round makes one call over all, then one call per image.
  for _ in $(seq "$rounds"); do
    start=$(milliseconds)
    "$d88info" --json "${images[@]}" >/dev/null
    one+=($(( $(milliseconds) - start )))
    start=$(milliseconds)
    for image in "${images[@]}"; do "$d88info" --json "$image"; done >/dev/null
    each+=($(( $(milliseconds) - start )))
  done
  read -r one_median one_lower one_upper < <(printf '%s\n' "${one[@]}" | quartiles)
  read -r each_median each_lower each_upper < <(printf '%s\n' "${each[@]}" | quartiles)
  echo "== $(cpu_set_words "$cpus"): d88info --json on $count images, wall ms, median of $rounds interleaved rounds"
  echo "  one call over all:  $(spread "$one_median" "$one_lower" "$one_upper")"
  echo "  one call per image: $(spread "$each_median" "$each_lower" "$each_upper")"
  echo "== ratio one call / calls per image: $(ratio "$one_median" "$each_median")"
done
pin_shell all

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
