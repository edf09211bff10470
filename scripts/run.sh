#!/usr/bin/env bash
# Fresh machine to a running Parlivre: packages, Release build, install into
# the portable folder ($PARLIVRE_HOME, default $HOME/Parlivre), start it there.
# Arguments are passed on to the program (NOSPLASH, a book name).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
bash "$src/scripts/install-deps.sh" run

home=${PARLIVRE_HOME:-$HOME/Parlivre}
build=${PARLIVRE_BUILD_DIR:-$src/build}
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j"$(nproc)" --target parlivre parlivre-contacts parlivre-icons
mkdir -p "$home"
# Copies the program and its help only; books (*.dat, *.Bak) and notes (*.txt)
# already in the folder are never touched.
cmake --install "$build" --prefix "$home" >/dev/null
bash "$src/scripts/install-desktop.sh" "$home" "$build" || echo "Lanceur du bureau non installé."
cd "$home"
exec "$home/parlivre" "$@"
