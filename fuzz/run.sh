#!/usr/bin/env bash
# Runs every fuzz target in <bin folder> for <seconds> on its committed corpus (fuzz/corpus/<name>),
# several at once. New inputs go to a scratch corpus in the bin folder, never into the committed
# one. A target that crashes, leaks or breaks its reader's contract fails the run; its log and the
# input that did it are left in <bin folder>/runs/<name>/.
#   fuzz/run.sh build-fuzz/fuzz 20
set -euo pipefail
bin="$(cd "$1" && pwd)"
seconds="${2:-20}"
here="$(cd "$(dirname "$0")" && pwd)"
jobs="${FUZZ_JOBS:-$(( $(nproc) > 4 ? $(nproc) / 2 : 2 ))}"

run_one() {
  local bin="$1" seconds="$2" here="$3" name="$4"
  local out="$bin/runs/$name"
  rm -rf "$out"
  mkdir -p "$out/corpus"
  # -timeout: one input taking this long is a hang; -rss_limit_mb: a runaway allocation.
  if ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     "$bin/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=3072 -print_final_stats=1 \
       -artifact_prefix="$out/" "$out/corpus" "$here/corpus/$name" > "$out/log" 2>&1; then
    echo "fuzz $name: clean ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$out/log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz $name: FAILED, see $out/log"
    tail -n 40 "$out/log"
    return 1
  fi
}
export -f run_one

names=()
for target in "$bin"/*; do
  [ -f "$target" ] && [ -x "$target" ] && names+=("$(basename "$target")")
done
if [ "${#names[@]}" -eq 0 ]; then
  echo "no fuzz targets in $bin" >&2
  exit 1
fi
status=0
printf '%s\n' "${names[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ "$bin" "$seconds" "$here" {} || status=1
if [ "$status" -ne 0 ]; then
  echo "fuzz: some targets failed" >&2
  exit 1
fi
echo "fuzz: all ${#names[@]} targets ran ${seconds} s each without a finding"
