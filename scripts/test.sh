#!/usr/bin/env bash
# Fresh machine to passing tests: packages, build, printer queue, ctest (the
# fuzz targets included), the ordering test on the QCollator back-end, then the
# whole suite again under ASan and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
bash scripts/check-layers.sh

build=${PARLIVRE_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPARLIVRE_BENCH=OFF
cmake --build "$build" -j"$(nproc)"

# A PDF printer as the default queue, for the printing test.
if [ -f scripts/setup-cups-pdf.sh ]; then
  bash scripts/setup-cups-pdf.sh || echo "Imprimante PDF non disponible : le test d'impression réel sera sauté."
fi

(cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" --timeout 1500)

# The list's other collation back-end (QCollator, for builds without ICU): the
# core alone with ICU turned off, and the ordering test, which must give the
# same order as with ICU.
noicu=${PARLIVRE_NOICU_BUILD_DIR:-build-noicu}
cmake -S . -B "$noicu" -DCMAKE_BUILD_TYPE=Release -DPARLIVRE_CORE_ONLY=ON -DPARLIVRE_ICU=OFF
cmake --build "$noicu" -j"$(nproc)" --target tst_listorder
(cd "$noicu" && LC_ALL=fr_FR.UTF-8 ctest -R '^tst_listorder$' --output-on-failure --no-tests=error)

if [ "${PARLIVRE_SKIP_SANITIZERS:-0}" != 1 ]; then
  bash scripts/test-sanitizers.sh "${PARLIVRE_ASAN_BUILD_DIR:-build-asan}"
fi
