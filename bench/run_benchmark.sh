#!/usr/bin/env bash
# Times vorindal-cut against the floor program on a full 80-track disk and on
# a 64-disk image whose first disk is the one cut, at every CPU set of
# cpu_sets.sh, and counts the system calls of each (target for the one-disk
# cut: at most 100).
# Usage: bench/run_benchmark.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
rounds=${2:-2000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cc -O2 -o "$work/floor" "$here/floor.c"
cc -O2 -o "$work/time_runs" "$here/time_runs.c"
cp "$build/cutter/vorindal-cut" "$work/vorindal-cut"
"$build/testing/vorindal-sample" "$work/one.d88"
for _ in $(seq 64); do cat "$work/one.d88"; done > "$work/sixty-four.d88"
# The same disk with one byte of its signature changed: recognised by no one.
cp "$work/one.d88" "$work/unrecognised.d88"
printf 'X' | dd of="$work/unrecognised.d88" bs=1 seek=$((0x2B0 + 16 + 1)) conv=notrunc status=none

cd "$work"
# shellcheck source=bench/cpu_sets.sh
. "$here/cpu_sets.sh"
for cpus in $(cpu_sets); do
  mkdir "runs-$cpus"
  declare -A median=()
  echo "== $(cpu_set_words "$cpus"): median of $rounds interleaved runs of each program on each image, each onto new names, microseconds"
  while read -r program image micros lower upper; do
    echo "  $(basename "$program") on $(basename "$image"): $(spread "$micros" "$lower" "$upper")"
    median[$(basename "$image" .d88)-$(basename "$program")]=$micros
  done < <(cd "runs-$cpus" && on_cpus "$cpus" ../time_runs "$rounds" ../vorindal-cut ../one.d88 ../floor ../one.d88 \
    ../vorindal-cut ../sixty-four.d88 ../floor ../sixty-four.d88)
  rm -rf "runs-$cpus"
  for image in one sixty-four; do
    echo "== ratio vorindal-cut / floor on $image.d88: $(ratio "${median[$image-vorindal-cut]}" "${median[$image-floor]}")"
  done
  echo "== ratio 64-disk / one-disk image, vorindal-cut:" \
    "$(ratio "${median[sixty-four-vorindal-cut]}" "${median[one-vorindal-cut]}") (target at most 1.10)"
  echo "== ratio 64-disk / one-disk image, floor: $(ratio "${median[sixty-four-floor]}" "${median[one-floor]}")"
done

if command -v strace >/dev/null 2>&1; then
  for image in one sixty-four unrecognised; do
    for program in vorindal-cut floor; do
      # In a directory of its own: onto new names, as a user's first cut.
      rm -rf "$work/traced" && mkdir "$work/traced"
      (cd "$work/traced" && strace -f -c -o "$work/trace" "../$program" "../$image.d88" >/dev/null 2>&1) || true
      # The total line: percent, seconds, usecs/call, calls, [errors,] "total".
      # Calls on the image itself: from its open to its close (the loader
      # uses the same descriptor number for the libraries before it).
      rm -rf "$work/traced" && mkdir "$work/traced"
      onImage=$(cd "$work/traced" && strace -e trace=openat,read,pread64,lseek,close -o /dev/stdout "../$program" "../$image.d88" \
        2>/dev/null | awk -v name="$image.d88" '
          index($0, "openat(") && index($0, name) { match($0, /= [0-9]+$/); fd = substr($0, RSTART + 2); open = 1; next }
          open && $0 ~ "^close\\(" fd "\\)" { open = 0 }
          open && $0 ~ "^(read|pread64|lseek)\\(" fd "," { ++n }
          END { print n + 0 }')
      echo "== system calls, $program on $image.d88: $(awk '$NF == "total" { print $4 }' "$work/trace")" \
        "($onImage reads and seeks on the image)"
      if [ -n "${VERBOSE:-}" ]; then cat "$work/trace"; fi
    done
  done
fi
