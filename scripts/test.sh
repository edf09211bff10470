#!/usr/bin/env bash
# Fresh machine to passing tests: packages, build, printer queue, ctest (the
# fuzz targets included), the ordering test on the QCollator back-end, then the
# whole suite again under ASan and UBSan.
# CI=true: the tests that need a real server, the printer, TLS or root
# (scripts/required-tests) must have run whole; a skip among them fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
bash scripts/check-layers.sh

# ccache, when there is one, in every build (this one, the fuzz, no-ICU and
# sanitizer builds).
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# Under CI, the named tests must have run whole (not skipped, not absent).
required() { if [ "${CI:-}" = true ]; then bash scripts/check-required-tests.sh "$@"; fi; }
required_tests() { sed -e 's/#.*//' -e 's/[[:space:]]*$//' -e '/^$/d' scripts/required-tests; }

build=${PARLIVRE_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPARLIVRE_BENCH=OFF "${launcher[@]}"
cmake --build "$build" -j"$(nproc)"

# A PDF printer queue for the printing test, which prints there through its
# own environment; the machine's default printer is left alone, and what the
# queue needed (the queue, its folder, the scheduler keeping job files) is
# undone when this script ends, however it ends.
cups_undo=$(mktemp -d)
trap 'bash scripts/setup-cups-pdf.sh --undo "$cups_undo"' EXIT
PARLIVRE_CUPS_UNDO=$cups_undo bash scripts/setup-cups-pdf.sh \
  || echo "Imprimante PDF non disponible : le test d'impression réel sera sauté."

(cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" --timeout 1500 --output-junit junit.xml)
required "$build/junit.xml" $(required_tests)

# The list's other collation back-end (QCollator, for builds without ICU): the
# core alone with ICU turned off, and the ordering test, which must give the
# same order as with ICU.
noicu=${PARLIVRE_NOICU_BUILD_DIR:-build-noicu}
cmake -S . -B "$noicu" -DCMAKE_BUILD_TYPE=Release -DPARLIVRE_CORE_ONLY=ON -DPARLIVRE_ICU=OFF "${launcher[@]}"
cmake --build "$noicu" -j"$(nproc)" --target tst_listorder
(cd "$noicu" && LC_ALL=fr_FR.UTF-8 ctest -R '^tst_listorder$' --output-on-failure --no-tests=error --output-junit junit.xml)
required "$noicu/junit.xml" tst_listorder

if [ "${PARLIVRE_SKIP_SANITIZERS:-0}" != 1 ]; then
  asan=${PARLIVRE_ASAN_BUILD_DIR:-build-asan}
  bash scripts/test-sanitizers.sh "$asan"
  required "$asan/junit.xml" $(required_tests | grep -vx fuzz_targets)
fi
