#!/usr/bin/env bash
# The door's figures in one run, as ratios, at every CPU set of cpu_sets.sh:
# the cut from the 5-revolution SCP of the sample disk, and from its HFE v1,
# HFE v3 and HxC MFM files, against the cut from its D88, each run a fresh
# process onto new names; d88info on that SCP, against d88info of an earlier
# build when one is named (BEFORE_BUILD_DIR) and against d88info on the D88
# always (all of them interleaved in one set of runs); the cut from a
# KryoFlux stream set of the sample (5 revolutions) against the cut from
# the same reads as one SCP, and against the earlier build's cut of the set
# when one is named; and the flux loop against a tight kernel of its
# arithmetic on the same intervals.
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
mkdir "$work/images"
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
for image in sample.scp sample.hfe sample-v3.hfe sample.mfm sample-set sample-set.scp; do
  mkdir "$work/check-$image"
  (cd "$work/check-$image" && "$cut" "$work/images/$image" >/dev/null 2>&1 || true)
  if ! diff -r "$work/check-d88" "$work/check-$image" >/dev/null; then
    echo "the cut from $image differs from the cut from sample.d88: no figures" >&2
    exit 1
  fi
done

# shellcheck source=bench/cpu_sets.sh
. "$here/cpu_sets.sh"
pll_ratio=""
for cpus in $(cpu_sets); do
  echo "== $(cpu_set_words "$cpus"): whole runs, median of $rounds interleaved runs, each a fresh process onto new names, microseconds"
  declare -A m=()
  pairs=("$cut" "$d88" "$cut" "$scp" "$cut" "$work/images/sample.hfe" "$cut" "$work/images/sample-v3.hfe"
    "$cut" "$work/images/sample.mfm" "$info" "$d88" "$info" "$scp")
  pairs+=("$cut" "$work/images/sample-set" "$cut" "$work/images/sample-set.scp")
  [ -n "$before" ] && pairs+=("$before/d88info/d88info" "$scp" "$before/cutter/vorindal-cut" "$work/images/sample-set")
  rm -rf "$work/runs" && mkdir "$work/runs"
  k=0
  while read -r _ _ micros lower upper; do
    m[$k]=$micros
    m[$k-spread]=$(spread "$micros" "$lower" "$upper")
    k=$((k + 1))
  done < <(cd "$work/runs" && on_cpus "$cpus" "$work/time_runs" "$rounds" "${pairs[@]}")
  rm -rf "$work/runs"
  echo "  cut from sample.d88: ${m[0-spread]}"
  echo "  cut from sample.scp: ${m[1-spread]}"
  echo "  cut from sample.hfe (v1): ${m[2-spread]}"
  echo "  cut from sample-v3.hfe (v3): ${m[3-spread]}"
  echo "  cut from sample.mfm (HxC MFM): ${m[4-spread]}"
  echo "  d88info on sample.d88: ${m[5-spread]}"
  echo "  d88info on sample.scp: ${m[6-spread]}"
  echo "  cut from sample-set/ (KryoFlux stream set): ${m[7-spread]}"
  echo "  cut from sample-set.scp (the same reads as one SCP): ${m[8-spread]}"
  if [ -n "$before" ]; then
    echo "  d88info on sample.scp, the earlier build: ${m[9-spread]}"
    echo "  cut from sample-set/, the earlier build: ${m[10-spread]}"
  fi
  echo "== cut from sample.scp / cut from sample.d88: $(ratio "${m[1]}" "${m[0]}") (target at most 2 on all CPUs, 3 on 2, 5 on 1)"
  echo "== cut from sample.hfe (v1) / cut from sample.d88: $(ratio "${m[2]}" "${m[0]}") (target at most 1.5)"
  echo "== cut from sample-v3.hfe (v3) / cut from sample.d88: $(ratio "${m[3]}" "${m[0]}") (target at most 2)"
  echo "== cut from sample.mfm (HxC MFM) / cut from sample.d88: $(ratio "${m[4]}" "${m[0]}") (target at most 1.5)"
  echo "== d88info on sample.scp / on sample.d88: $(ratio "${m[6]}" "${m[5]}")"
  echo "== cut from sample-set/ / cut from the same reads as one SCP: $(ratio "${m[7]}" "${m[8]}") (target at most 1.5)"
  if [ -n "$before" ]; then
    echo "== d88info on sample.scp / the earlier build's: $(ratio "${m[6]}" "${m[9]}") (target at most 0.6)"
    echo "== cut from sample-set/ / the earlier build's: $(ratio "${m[7]}" "${m[10]}")"
  else
    echo "== d88info on sample.scp against an earlier build: name its build directory as the third argument"
  fi
  # In process, one thread: the CPU set changes little, but it is said.
  pll=$(on_cpus "$cpus" "$build/bench/image_formats_benchmark" pll "$rounds") ||
    { echo "the PLL benchmark gave no figure" >&2; exit 1; }
  echo "  $pll"
  pll_ratio=$(printf '%s\n' "$pll" | sed -n 's/.*ratio \([0-9.]*\).*/\1/p')
  echo "== the PLL / a tight kernel of the same arithmetic on the same intervals: $pll_ratio (target at most 1.2)"
done
