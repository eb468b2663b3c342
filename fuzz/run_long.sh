#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Long fuzz runs, one target after the other (make fuzz). Each target runs
# until FUZZ_RUNS executions or FUZZ_SECONDS seconds, whichever comes first,
# growing a corpus that is kept between runs. Prints one line per target:
# executions, seconds, executions per second and the outcome; exits non-zero
# when a target found something (the input is kept in the artifacts folder).
#
#   fuzz/run_long.sh BUILD_DIR [TARGET...]
set -u
build=${1:?usage: fuzz/run_long.sh BUILD_DIR [TARGET...]}
shift
src=$(cd "$(dirname "$0")" && pwd)
runs=${FUZZ_RUNS:-10000000}
seconds=${FUZZ_SECONDS:-3600}
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(byte_reader_fuzz utf16_reader_fuzz splitter_fuzz line_breaks_fuzz lower_case_fuzz
           seen_set_fuzz path_helpers_fuzz wildcard_fuzz scramble_fuzz)
fi
mkdir -p "$build/fuzz-long/artifacts"
status=0
printf '%-20s %12s %8s %8s  %s\n' target executions seconds exec/s outcome
for t in "${targets[@]}"; do
  corpus="$build/fuzz-long/corpus/$t"
  log="$build/fuzz-long/$t.log"
  mkdir -p "$corpus"
  start=$(date +%s)
  # A minute per input: on a shared machine a run can stall for tens of
  # seconds, and a slow input is a finding only when it is slow alone.
  "$build/bin/$t" -runs="$runs" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/fuzz-long/artifacts/$t-" \
    "$corpus" "$src/corpus/$t" >"$log" 2>&1
  rc=$?
  took=$(( $(date +%s) - start ))
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  execs=${execs:-0}
  outcome="no finding"
  if [ $rc -ne 0 ]; then
    outcome="FINDING (exit $rc), see $log"
    status=1
  fi
  printf '%-20s %12s %8s %8s  %s\n' "$t" "$execs" "$took" "$(( execs / (took > 0 ? took : 1) ))" "$outcome"
done
exit $status
