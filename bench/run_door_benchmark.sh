#!/usr/bin/env bash
# The door's figures in one run, as ratios: the cut from the sample D88 onto
# new output names and over the names an earlier run left (the rename over
# an existing file costs the file system's write-back, which hides the rest);
# the cut from the 5-revolution SCP of the same disk, and from its HFE v1,
# HFE v3 and HxC MFM files, against the cut from the D88 (all five
# interleaved); d88info on that SCP, against d88info of an earlier build
# when one is named (BEFORE_BUILD_DIR) and against d88info on the D88
# always; and the flux loop against a tight kernel of its arithmetic.
# Usage: bench/run_door_benchmark.sh [BUILD_DIR] [ROUNDS] [BEFORE_BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
rounds=${2:-100}
before=${3:-}
[ -n "$before" ] && before=$(cd "$before" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cc -O2 -o "$work/time_runs" "$here/time_runs.c"
mkdir "$work/images" "$work/new" "$work/existing" "$work/info"
"$build/bench/image_formats_benchmark" make "$work/images"
cut="$build/cutter/vorindal-cut"
info="$build/d88info/d88info"
d88="$work/images/sample.d88"
scp="$work/images/sample.scp"
echo "== files: sample.d88 $(wc -c < "$d88") bytes, sample.scp $(wc -c < "$scp") bytes"

# The cutter must cut the same files from every image, or the figures
# compare nothing.
mkdir "$work/check-d88"
(cd "$work/check-d88" && "$cut" "$d88" >/dev/null 2>&1 || true)
[ -n "$(ls "$work/check-d88")" ] || { echo "the cut from sample.d88 left no file: no figures" >&2; exit 1; }
for image in sample.scp sample.hfe sample-v3.hfe sample.mfm; do
  mkdir "$work/check-$image"
  (cd "$work/check-$image" && "$cut" "$work/images/$image" >/dev/null 2>&1 || true)
  if ! diff -r "$work/check-d88" "$work/check-$image" >/dev/null; then
    echo "the cut from $image differs from the cut from sample.d88: no figures" >&2
    exit 1
  fi
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
median() { awk '{ print $3 }'; }

echo "== whole runs, median of $rounds interleaved runs, microseconds"
{
  read -r _ _ fresh_d88
  read -r _ _ fresh_scp
  read -r _ _ fresh_hfe
  read -r _ _ fresh_hfe3
  read -r _ _ fresh_mfm
} < <(cd "$work/new" && "$work/time_runs" --clean "$rounds" "$cut" "$d88" "$cut" "$scp" "$cut" "$work/images/sample.hfe" \
  "$cut" "$work/images/sample-v3.hfe" "$cut" "$work/images/sample.mfm")
{ read -r _ _ over_d88; read -r _ _ over_scp; } < <(cd "$work/existing" && "$work/time_runs" "$rounds" "$cut" "$d88" "$cut" "$scp")
echo "  cut from sample.d88 onto new names: $fresh_d88"
echo "  cut from sample.d88 over existing names: $over_d88"
echo "  cut from sample.scp onto new names: $fresh_scp"
echo "  cut from sample.scp over existing names: $over_scp"
echo "  cut from sample.hfe (v1) onto new names: $fresh_hfe"
echo "  cut from sample-v3.hfe (v3) onto new names: $fresh_hfe3"
echo "  cut from sample.mfm (HxC MFM) onto new names: $fresh_mfm"
pairs=("$info" "$d88" "$info" "$scp")
[ -n "$before" ] && pairs+=("$before/d88info/d88info" "$scp")
declare -a infos=()
while read -r _ _ micros; do infos+=("$micros"); done < <(cd "$work/info" && "$work/time_runs" "$rounds" "${pairs[@]}")
echo "  d88info on sample.d88: ${infos[0]}"
echo "  d88info on sample.scp: ${infos[1]}"
[ -n "$before" ] && echo "  d88info on sample.scp, the earlier build: ${infos[2]}"

echo "== cut from sample.d88 over existing names / onto new names: $(ratio "$over_d88" "$fresh_d88")"
echo "== cut from sample.scp / cut from sample.d88, onto new names: $(ratio "$fresh_scp" "$fresh_d88") (target at most 5)"
echo "== cut from sample.scp / cut from sample.d88, over existing names: $(ratio "$over_scp" "$over_d88")"
echo "== cut from sample.hfe (v1) / cut from sample.d88, onto new names: $(ratio "$fresh_hfe" "$fresh_d88") (target at most 1.5)"
echo "== cut from sample-v3.hfe (v3) / cut from sample.d88, onto new names: $(ratio "$fresh_hfe3" "$fresh_d88") (target at most 2)"
echo "== cut from sample.mfm (HxC MFM) / cut from sample.d88, onto new names: $(ratio "$fresh_mfm" "$fresh_d88") (target at most 1.5)"
echo "== d88info on sample.scp / on sample.d88: $(ratio "${infos[1]}" "${infos[0]}")"
pll_ratio=$("$build/bench/image_formats_benchmark" pll "$rounds" | awk -F'\t' '{ sub(/^ratio /, "", $5); print $5 }')
[ -n "$pll_ratio" ] || { echo "the PLL benchmark gave no figure" >&2; exit 1; }
echo "== the PLL / a tight kernel of the same arithmetic: $pll_ratio (target at most 1.2)"
if [ -n "$before" ]; then
  echo "== d88info on sample.scp / the earlier build's: $(ratio "${infos[1]}" "${infos[2]}") (target at most 0.6)"
else
  echo "== d88info on sample.scp against an earlier build: name its build directory as the third argument"
fi
