#!/bin/sh
# A long fuzzing campaign of one per-format target:
#   run_campaign.sh TARGET_BUILD_DIR FORMAT EXECUTIONS WORKERS OUTDIR
# runs TARGET_BUILD_DIR/fuzz/fuzz_format_FORMAT (a VORINDAL_FUZZ build) in
# WORKERS processes at nice 19, each from the format's seeds and with its
# input limit (formats.txt), all sharing OUTDIR/corpus, until their
# executions sum to EXECUTIONS. Each worker's output is kept in
# OUTDIR/worker-K.log and anything it finds in OUTDIR/artifacts. Prints
#   FORMAT: N executions in S s on W workers, no crash
# and exits 0 only when every worker ran its share to the end and none
# found anything; otherwise it names what went wrong (the crash files
# among it) and exits 1.
set -u

fail() {
  echo "run_campaign.sh: $*" >&2
  exit 1
}

[ $# -eq 5 ] || fail "usage: run_campaign.sh TARGET_BUILD_DIR FORMAT EXECUTIONS WORKERS OUTDIR"
build=$1 format=$2 executions=$3 workers=$4 out=$5
case $executions in '' | *[!0-9]*) fail "EXECUTIONS must be a number: $executions" ;; esac
case $workers in '' | *[!0-9]*) fail "WORKERS must be a number: $workers" ;; esac
[ "$executions" -gt 0 ] || fail "EXECUTIONS must be more than 0"
[ "$workers" -gt 0 ] || fail "WORKERS must be more than 0"

here=$(cd "$(dirname "$0")" && pwd) || fail "cannot find the script's directory"
max_len=$(awk -v f="$format" '$1 == f && NF == 2 { print $2 }' "$here/formats.txt") ||
  fail "cannot read $here/formats.txt"
[ -n "$max_len" ] || fail "$format is not a fuzzed format (see $here/formats.txt)"

target=$build/fuzz/fuzz_format_$format
seeds=$build/fuzz/seeds/format-$format
{ [ -f "$target" ] && [ -x "$target" ]; } || fail "no fuzz target $target (build with -DVORINDAL_FUZZ=ON)"
{ [ -d "$seeds" ] && [ -n "$(ls -A "$seeds")" ]; } || fail "no seeds in $seeds"

mkdir -p "$out/corpus" "$out/artifacts" || fail "cannot make $out"
out=$(cd "$out" && pwd) || fail "cannot enter $out"
[ -z "$(ls -A "$out/artifacts")" ] || fail "$out/artifacts holds findings of an earlier run; move them first"

# Each worker runs its share; libFuzzer stops a worker once its count of
# executions reaches -runs, so the shares' sum is at least EXECUTIONS.
share=$(((executions + workers - 1) / workers))
pids=
stop() {
  for pid in $pids; do kill "$pid" 2>/dev/null; done
  exit 1
}
trap stop INT TERM HUP

start=$(date +%s)
k=1
while [ "$k" -le "$workers" ]; do
  nice -n 19 "$target" -runs="$share" -max_len="$max_len" -rss_limit_mb=1024 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/worker-$k-" "$out/corpus" "$seeds" >"$out/worker-$k.log" 2>&1 &
  pids="$pids $!"
  k=$((k + 1))
done

failed=0
k=1
for pid in $pids; do
  if ! wait "$pid"; then
    echo "run_campaign.sh: worker $k ended badly; see $out/worker-$k.log" >&2
    failed=1
  fi
  k=$((k + 1))
done
seconds=$(($(date +%s) - start))

total=0
k=1
while [ "$k" -le "$workers" ]; do
  # libFuzzer's last words: "Done N runs in S second(s)".
  runs=$(sed -n 's/^Done \([0-9][0-9]*\) runs in .*/\1/p' "$out/worker-$k.log" | tail -n 1)
  if [ -z "$runs" ]; then
    echo "run_campaign.sh: worker $k did not finish its runs; see $out/worker-$k.log" >&2
    failed=1
  else
    total=$((total + runs))
  fi
  k=$((k + 1))
done

found=$(ls -A "$out/artifacts")
if [ -n "$found" ]; then
  for file in $found; do echo "run_campaign.sh: $format: found $out/artifacts/$file" >&2; done
  failed=1
fi
[ "$failed" -eq 0 ] || exit 1
[ "$total" -ge "$executions" ] || fail "$format: only $total of $executions executions were run"
echo "$format: $total executions in $seconds s on $workers workers, no crash"
