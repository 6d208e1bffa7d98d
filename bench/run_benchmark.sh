#!/usr/bin/env bash
# Times vorindal-cut against the floor program on a full 80-track disk and on
# a 64-disk image, and counts the system calls of each.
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
declare -A median
echo "== median of $rounds interleaved runs of each program on each image, microseconds"
while read -r program image micros; do
  echo "  $(basename "$program") on $image: $micros"
  median[$(basename "$image" .d88)-$(basename "$program")]=$micros
done < <(./time_runs "$rounds" ./vorindal-cut one.d88 ./floor one.d88 ./vorindal-cut sixty-four.d88 ./floor sixty-four.d88)
for image in one sixty-four; do
  awk -v a="${median[$image-vorindal-cut]}" -v b="${median[$image-floor]}" -v i="$image.d88" \
    'BEGIN { printf "== ratio vorindal-cut / floor on %s: %.3f\n", i, a / b }'
done
for program in vorindal-cut floor; do
  awk -v a="${median[sixty-four-$program]}" -v b="${median[one-$program]}" -v p="$program" \
    'BEGIN { printf "== ratio 64-disk / one-disk image, %s: %.3f\n", p, a / b }'
done

if command -v strace >/dev/null 2>&1; then
  for image in one sixty-four unrecognised; do
    for program in vorindal-cut floor; do
      (cd "$work" && strace -f -c -o "$work/trace" "./$program" "$image.d88" >/dev/null 2>&1) || true
      # The total line: percent, seconds, usecs/call, calls, [errors,] "total".
      # Calls on the image itself: from its open to its close (the loader
      # uses the same descriptor number for the libraries before it).
      onImage=$(cd "$work" && strace -e trace=openat,read,pread64,lseek,close -o /dev/stdout "./$program" "$image.d88" \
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
