#!/usr/bin/env bash
# The whole test suite once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer in a build folder of its own; any finding fails.
# Usage: scripts/test-sanitizers.sh [BUILD_DIR]   (default build-asan)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-${PARLIVRE_ASAN_BUILD_DIR:-build-asan}}
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPARLIVRE_SANITIZE=ON -DPARLIVRE_BENCH=OFF "${launcher[@]}"
cmake --build "$build" -j"$(nproc)"

# Leaks count as findings; Qt's and the X libraries' own one-time
# allocations at exit are not the program's.
supp="$PWD/scripts/lsan.supp"
# libxkbcommon-x11 hands strndup an atom name without its end inside the
# reply buffer (seen when Qt's xcb plugin starts under Xvfb); the program
# never calls strndup, so that one interceptor is left out.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:intercept_strndup=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
# The fuzz targets have their sanitizers already (ctest -L fuzz in the main build).
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" --timeout 900 -LE fuzz --output-junit junit.xml
