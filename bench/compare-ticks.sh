#!/usr/bin/env bash
# Runs two builds' tick benchmarks in alternation on the same machine state
# and prints each round's median CPU time per tick, then the median of the
# rounds. Usage: bench/compare-ticks.sh BEFORE/tick_benchmark AFTER/tick_benchmark [ROUNDS] [FILTER]
set -euo pipefail
before=$1
after=$2
rounds=${3:-6}
filter=${4:-'BM_AccountingTick$'}
cpu() {
  "$1" --benchmark_filter="$filter" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null | awk -F, '/_median"?,/ { print $4 }'
}
declare -a b a
for ((i = 0; i < rounds; i++)); do
  b+=("$(cpu "$before")")
  a+=("$(cpu "$after")")
  echo "round $i: before ${b[-1]} us, after ${a[-1]} us CPU per tick"
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
mb=$(median "${b[@]}")
ma=$(median "${a[@]}")
echo "median of rounds: before $mb us, after $ma us, change $(awk -v b="$mb" -v a="$ma" 'BEGIN { printf "%+.1f %%", (a - b) / b * 100 }')"
