#!/usr/bin/env bash
# The bitstream and flux formats side by side with D88, in one run: the
# sample disk written as D88, HFE v1, HxC MFM and SCP (5 revolutions, with
# jitter and drift); their decoding in process; whole runs of the cutter on
# each (once it reads them) against its run on the D88; MAME's floptool
# turning each into HxC MFM (all interleaved, each run a fresh process onto
# new names, at every CPU set of cpu_sets.sh); and the peak memory of each.
# Usage: bench/run_format_benchmark.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
rounds=${2:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cc -O2 -o "$work/time_runs" "$here/time_runs.c"
cp "$build/cutter/vorindal-cut" "$work/vorindal-cut"
"$build/bench/image_formats_benchmark" make "$work"
cd "$work"
formats="hfe mfm scp"

echo "== files, bytes"
for file in sample.d88 sample.hfe sample-80.hfe sample.mfm sample.scp; do
  echo "  $file: $(wc -c < "$file")"
done

echo "== decoding in process (read from memory, tracks and sectors made), median of 20, microseconds"
declare -A decode_micros
while IFS=$'\t' read -r file format sectors micros; do
  echo "  $file ($format): $sectors sectors, $micros"
  decode_micros[$file]=$micros
done < <("$build/bench/image_formats_benchmark" decode 20 sample.hfe sample-80.hfe sample.mfm sample.scp)

# The cutter reads a format when it cuts from it what it cuts from the D88.
mkdir -p cut-d88 && (cd cut-d88 && ../vorindal-cut ../sample.d88 >/dev/null 2>&1 || true)
reads=""
for format in $formats; do
  mkdir -p "cut-$format"
  (cd "cut-$format" && ../vorindal-cut "../sample.$format" >/dev/null 2>&1 || true)
  if [ -n "$(ls cut-d88)" ] && diff -r cut-d88 "cut-$format" >/dev/null 2>&1; then
    reads="$reads $format"
  else
    echo "  the cutter does not read sample.$format yet: no whole-run figures for it"
  fi
done

# floptool as a program of one argument, for time_runs.
floptool_formats=""
if command -v floptool >/dev/null 2>&1; then
  for format in d88 hfe mfm; do
    # Into the run's own directory: a new name each run, as the cutter's.
    printf '#!/bin/sh\nexec floptool flopconvert %s mfm "$1" out.mfm\n' "$format" > "flop-$format"
    chmod +x "flop-$format"
  done
  floptool_formats="d88 hfe mfm"
else
  echo "  floptool is not installed (Debian: mame-tools): no floptool figures"
fi

pairs=(./vorindal-cut sample.d88)
for format in $reads; do pairs+=(./vorindal-cut "sample.$format"); done
case " $reads " in *" hfe "*) pairs+=(./vorindal-cut sample-80.hfe) ;; esac
[ -n "$floptool_formats" ] && pairs+=(./flop-d88 sample.d88 ./flop-hfe sample-80.hfe ./flop-mfm sample.mfm)
# shellcheck source=bench/cpu_sets.sh
. "$here/cpu_sets.sh"
for cpus in $(cpu_sets); do
  declare -A median=()
  echo "== $(cpu_set_words "$cpus"): whole runs, median of $rounds interleaved runs, each a fresh process onto new names, microseconds"
  rm -rf runs && mkdir runs
  while read -r program image micros lower upper; do
    image=$(basename "$image")
    echo "  $(basename "$program") $image: $(spread "$micros" "$lower" "$upper")"
    median[$(basename "$program")-$image]=$micros
  done < <(cd runs && on_cpus "$cpus" ../time_runs "$rounds" "${pairs[@]/#/../}")
  rm -rf runs
  d88=${median[vorindal-cut-sample.d88]}
  # Until the cutter reads a format: its run on the D88 plus the decoding, as
  # a lower bound of what the cut from that format will cost.
  for format in $formats; do
    case " $reads " in *" $format "*) continue ;; esac
    limit=2
    [ "$format" = scp ] && limit=5
    awk -v d="$d88" -v x="${decode_micros[sample.$format]}" -v f="$format" -v l="$limit" \
      'BEGIN { printf "== projected: cut from sample.%s >= %.0f, %.2f x the cut from sample.d88 (target at most %d)\n", f, d + x, (d + x) / d, l }'
    flop=""
    # floptool reads only the 80-cylinder HFE: the same file on both sides.
    file=sample.$format
    [ -n "$floptool_formats" ] && [ "$format" = hfe ] && flop=${median[flop-hfe-sample-80.hfe]} && file=sample-80.hfe
    [ -n "$floptool_formats" ] && [ "$format" = mfm ] && flop=${median[flop-mfm-sample.mfm]}
    [ -n "$flop" ] && awk -v d="$d88" -v x="${decode_micros[$file]}" -v t="$flop" -v f="$file" \
      'BEGIN { printf "== projected: floptool on %s / the cut from it <= %.1f (target at least 5)\n", f, t / (d + x) }'
  done
  for format in $reads; do
    limit=2
    [ "$format" = scp ] && limit=5
    echo "== cut from sample.$format / cut from sample.d88: $(ratio "${median[vorindal-cut-sample.$format]}" "$d88") (target at most $limit)"
  done
  if [ -n "$floptool_formats" ]; then
    for format in $reads; do
      case $format in
        hfe) flop=${median[flop-hfe-sample-80.hfe]} file=sample-80.hfe ;;
        mfm) flop=${median[flop-mfm-sample.mfm]} file=sample.mfm ;;
        *) echo "== floptool reads no $format: no comparison"; continue ;;
      esac
      echo "== floptool on $file / cut from it: $(ratio "$flop" "${median[vorindal-cut-$file]}") (target at least 5)"
    done
    echo "== floptool d88 -> mfm / cut from sample.d88: $(ratio "${median[flop-d88-sample.d88]}" "$d88")"
  fi

done

if [ -x /usr/bin/time ]; then
  echo "== peak memory, KiB (bound: 3 x the file + 2 MiB)"
  for file in sample.d88 sample.hfe sample.mfm sample.scp; do
    bytes=$(wc -c < "$file")
    bound=$(( (3 * bytes + 2 * 1048576) / 1024 ))
    format=${file##*.}
    decode=""
    # For the D88: the benchmark program reading the file and decoding
    # nothing, its own footprint.
    decode=$( /usr/bin/time -f %M "$build/bench/image_formats_benchmark" decode 1 "$file" 2>&1 >/dev/null | tail -1)
    cut=""
    case " $reads d88 " in *" $format "*)
      cut=$(cd cut-d88 && /usr/bin/time -f %M ../vorindal-cut "../$file" 2>&1 >/dev/null | tail -1) ;;
    esac
    echo "  $file: cutter ${cut:-(does not read it yet)}, in-process decode ${decode}, bound $bound"
  done
fi
