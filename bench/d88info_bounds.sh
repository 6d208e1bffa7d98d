#!/usr/bin/env bash
# d88info's cost against the size of its input, on the crafted images that
# would make a report run or write far more than reading the file takes
# (make_hostile_images: every track entry naming one shared track), beside
# two real-sized ones. For each image and form: the input's size, the
# report's size and wall time (best of ROUNDS), and the bound a report keeps
# to: 4 MiB of output and 1 s per MiB of input, plus a fixed 1 MiB and 1 s.
# The smallest crafted image is also shown gzipped, as it would be passed
# around.
# Usage: bench/d88info_bounds.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
rounds=${2:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
d88info=$build/d88info/d88info

"$build/bench/make_hostile_images" "$work"
gzip -9 -n -c "$work/sixty-four-long.d88" > "$work/sixty-four-long.d88.gz"
echo "== sixty-four-long.d88 gzipped: $(stat -c %s "$work/sixty-four-long.d88.gz") bytes"

nanoseconds() { date +%s%N; }
printf '%-22s %-8s %11s %11s %11s %9s %9s %s\n' image form "input B" "output B" "bound B" "ms" "bound ms" within
for name in shared-tracks one-long-track sixty-four-long worst-walks sixty-four; do
  image=$work/$name.d88
  size=$(stat -c %s "$image")
  bound_bytes=$(( 4 * size + (1 << 20) ))
  bound_ms=$(( size * 1000 / (1 << 20) + 1000 ))
  for form in text --json --brief; do
    word=$form
    [ "$form" = text ] && word=""
    best=""
    bytes=0
    for _ in $(seq "$rounds"); do
      start=$(nanoseconds)
      # shellcheck disable=SC2086 # an empty form is no word
      bytes=$("$d88info" $word "$image" | wc -c)
      ms=$(( ($(nanoseconds) - start) / 1000000 ))
      if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
    done
    within=yes
    if [ "$bytes" -gt "$bound_bytes" ] || [ "$best" -gt "$bound_ms" ]; then within=NO; fi
    printf '%-22s %-8s %11s %11s %11s %9s %9s %s\n' "$name" "$form" "$size" "$bytes" "$bound_bytes" "$best" \
      "$bound_ms" "$within"
  done
done
