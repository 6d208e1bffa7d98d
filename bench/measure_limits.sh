#!/usr/bin/env bash
# Peak memory and wall time of vorindal-cut on the images that bound its
# cost: the hand-made worst case, a 100 MB image of 64 disks, and the largest
# fuzz seeds (or any files named after the build directory), the 64-disk
# image through a pipe, and 300 MiB through a pipe, of which the spool keeps
# 256 MiB: its peak should stay within that bound plus 16 MiB.
# Usage: bench/measure_limits.sh [BUILD_DIR] [MORE_IMAGES...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
shift || true
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bench/make_hostile_images" "$work"
images=("$work/worst-walks.d88" "$work/sixty-four.d88")
if [ -d "$build/fuzz/seeds" ]; then
  while read -r seed; do images+=("$seed"); done < <(ls -S "$build/fuzz/seeds"/*.d88 | head -3)
fi
images+=("$@")

printf '%-28s %12s %10s %12s %s\n' image bytes status "peak KiB" "wall ms (best of 5)"
for image in "${images[@]}"; do
  out=$(mktemp -d -p "$work")
  best=""
  for _ in 1 2 3 4 5; do
    start=$(date +%s%N)
    (cd "$out" && "$build/cutter/vorindal-cut" "$image" >/dev/null 2>&1) && status=0 || status=$?
    ms=$(( ($(date +%s%N) - start) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  # time passes on the run's status (2 for a damaged disk): not a failure here.
  peak=$( (cd "$out" && /usr/bin/time -f %M "$build/cutter/vorindal-cut" "$image" 2>&1 >/dev/null || true) | tail -n 1)
  printf '%-28s %12s %10s %12s %s\n' "$(basename "$image")" "$(stat -c %s "$image")" "$status" "$peak" "$best"
done

# Through a pipe the image is spooled into memory first: the peak grows with
# the image, up to the 256 MiB bound.
head -c $((300 << 20)) /dev/zero > "$work/300-MiB-of-zeros"
for image in "$work/sixty-four.d88" "$work/300-MiB-of-zeros"; do
  out=$(mktemp -d -p "$work")
  peak=$( (cd "$out" && cat "$image" | /usr/bin/time -f %M "$build/cutter/vorindal-cut" - 2>&1 >/dev/null || true) | tail -n 1)
  start=$(date +%s%N)
  # The cutter's own status: cat may be ended by SIGPIPE once the spool is full.
  status=$(cd "$out" && set +e +o pipefail && cat "$image" | "$build/cutter/vorindal-cut" - >/dev/null 2>&1; echo "${PIPESTATUS[1]}")
  ms=$(( ($(date +%s%N) - start) / 1000000 ))
  printf '%-28s %12s %10s %12s %s\n' "$(basename "$image") (piped)" "$(stat -c %s "$image")" "$status" "$peak" "$ms"
done
echo "spool bound plus 16 MiB: $(( (256 + 16) * 1024 )) KiB"
