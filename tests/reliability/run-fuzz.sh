#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 14 in their own build folder,
# replays the committed corpus, then fuzzes each target for a bounded time.
# Usage: run-fuzz.sh SOURCE_DIR BUILD_DIR
#   PARLIVRE_FUZZ_SECONDS  seconds of fuzzing per target (default 30; 0: replay only)
# Exit 0 when every target found nothing; 77 (skipped) when clang-14 is absent.
set -euo pipefail
src=${1:?source folder}
build=${2:?build folder}
seconds=${PARLIVRE_FUZZ_SECONDS:-30}
targets=(fuzz_book fuzz_entryline fuzz_notes fuzz_notefile fuzz_vcard fuzz_csv)

if ! command -v clang++-14 >/dev/null 2>&1; then
  echo "SKIP: clang++-14 is not installed; the fuzz targets need it (apt-get install clang-14 libclang-rt-14-dev)."
  exit 77
fi

launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
mkdir -p "$build"
cmake -S "$src" -B "$build" -DPARLIVRE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++-14 "${launcher[@]}" >"$build/configure.log" 2>&1 \
  || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j"${PARLIVRE_FUZZ_JOBS:-2}" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for t in "${targets[@]}"; do
  seeds="$src/fuzz/corpus/$t"
  work="$build/work/$t"
  artifacts="$build/artifacts/$t/"
  mkdir -p "$work" "$artifacts"
  echo "== $t: replaying $(find "$seeds" -type f | wc -l) seed(s)"
  if ! "$build/fuzz/$t" -runs=0 "$seeds"/* >"$build/$t.replay.log" 2>&1; then
    tail -n 40 "$build/$t.replay.log"; echo "FAIL: $t on its seed corpus"; status=1; continue
  fi
  if [ "$seconds" -gt 0 ]; then
    # New inputs go to a scratch corpus; findings to the artifacts folder.
    if ! "$build/fuzz/$t" -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=2048 -timeout=10 \
         -artifact_prefix="$artifacts" -print_final_stats=1 "$work" "$seeds" >"$build/$t.fuzz.log" 2>&1; then
      tail -n 60 "$build/$t.fuzz.log"; echo "FAIL: $t found an input, see $artifacts"; status=1; continue
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$t.fuzz.log")
    echo "   $t: ${seconds}s, ${runs:-?} executions, no finding"
  fi
done
exit $status
