# shellcheck shell=bash
# Sourced by the benchmarks, so that every one gives its figures on the same
# CPU sets: all the CPUs the run may use, two of them and one (a user's
# machine is often busy, or small), and prints its times the same way.

# The sets, one a line: "all", then "0,1" and "0" where this run may use
# those CPUs (a set the machine lacks is left out).
cpu_sets() {
  echo all
  command -v taskset >/dev/null 2>&1 || return 0
  if [ "$(taskset -c 0,1 nproc 2>/dev/null)" = 2 ]; then echo 0,1; fi
  if [ "$(taskset -c 0 nproc 2>/dev/null)" = 1 ]; then echo 0; fi
  return 0
}

# on_cpus SET COMMAND...: COMMAND, and every process it starts, on SET.
on_cpus() {
  local set=$1
  shift
  if [ "$set" = all ]; then "$@"; else taskset -c "$set" "$@"; fi
}

# How a heading names SET.
cpu_set_words() {
  case $1 in
    all) echo "all $(nproc) CPUs" ;;
    0,1) echo "2 CPUs (taskset -c 0,1)" ;;
    0) echo "1 CPU (taskset -c 0)" ;;
    *) echo "CPUs $1" ;;
  esac
}

# spread MEDIAN LOWER UPPER: a median with its quartiles, as printed.
spread() { echo "$1 (quartiles $2-$3)"; }

# ratio A B: A / B to two places.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# pin_shell SET: this shell, and every process it starts from now on, on SET
# ("all": the CPUs it started with), for a benchmark that times a loop of
# the shell's own rather than one program.
cpu_sets_started_on=$(taskset -pc $$ 2>/dev/null | sed 's/.*: //' || true)
pin_shell() {
  local set=$1
  [ "$set" = all ] && set=$cpu_sets_started_on
  [ -n "$set" ] || return 0
  taskset -pc "$set" $$ >/dev/null
}
