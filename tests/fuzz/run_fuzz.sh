#!/usr/bin/env bash
# Builds a libFuzzer target with clang (AddressSanitizer and UndefinedBehaviorSanitizer) in its
# own build folder and runs it for a bounded time, starting from its seed corpus. Fails on any
# crash, sanitizer report, time-out or broken invariant.
# Usage: run_fuzz.sh SOURCE_DIR BUILD_DIR [SECONDS] [TARGET [SEED_FOLDER]]
# (the Markdown parser's fuzz_markdown with tests/fuzz/corpus when no target is given)
set -euo pipefail
src="${1:?source folder}"
bin="${2:?build folder}"
seconds="${3:-${PN_FUZZ_SECONDS:-60}}"
target="${4:-fuzz_markdown}"
seeds="${5:-$src/tests/fuzz/corpus}"

cmake -S "$src" -B "$bin" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DPN_FUZZ=ON -DPN_TESTS=OFF -DPN_BENCH=OFF >/dev/null
cmake --build "$bin" --target "$target"
exe="$(find "$bin/src" -type f -name "$target" -perm -u+x | head -n 1)"
[ -n "$exe" ] || { echo "run_fuzz.sh: $target not built" >&2; exit 1; }

# New inputs go to a scratch corpus; the seeds in the source tree are only read.
work="$bin/fuzz-run-$target"
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# One input may take 60 s before it counts as a hang: inputs take microseconds, but a busy
# machine may leave the process waiting for seconds at a time.
"$exe" \
  -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 -max_len=16384 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
  "$work/corpus" "$seeds"
echo "$target: no crash in ${seconds} s"
