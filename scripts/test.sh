#!/usr/bin/env bash
# Fresh machine to passing tests: packages, build, printer queue, ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test

build=${PARLIVRE_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPARLIVRE_BENCH=OFF
cmake --build "$build" -j"$(nproc)"

# A PDF printer as the default queue, for the printing test.
if [ -f scripts/setup-cups-pdf.sh ]; then
  bash scripts/setup-cups-pdf.sh || echo "Imprimante PDF non disponible : le test d'impression réel sera sauté."
fi

cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" --timeout 600
