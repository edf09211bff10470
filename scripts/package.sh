#!/usr/bin/env bash
# Builds the Debian package parlivre_<version>-<release>_<arch>.deb with
# CPack from the Release build (build/, or $PARLIVRE_BUILD_DIR; reused when
# present, only the program's targets are built), then checks it with lintian.
# usage: package.sh [OUT_DIR]   (default: the build folder)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
bash "$src/scripts/install-deps.sh" package
umask 022

build=${PARLIVRE_BUILD_DIR:-$src/build}
out=$(mkdir -p "${1:-$build}" && cd "${1:-$build}" && pwd)
launcher=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target parlivre parlivre-contacts parlivre-icons

# cpack, the icons' drawing and lintian leave their temporary files here,
# not in /tmp.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR=$work XDG_RUNTIME_DIR=$work

rm -f "$out"/parlivre_*.deb
(cd "$build" && cpack -G DEB -B "$out" --config CPackConfig.cmake >/dev/null)
rm -rf "$out/_CPack_Packages"
deb=$(ls "$out"/parlivre_*.deb)
echo "Paquet : $deb ($(du -k "$deb" | cut -f1) Kio, $(dpkg-deb --field "$deb" Installed-Size) Kio installé)"
dpkg-deb --field "$deb" Depends Recommends
bash "$src/tests/packaging/check-packaging.sh" deb "$src" "$build" "$build/parlivre-contacts" "$deb"
# No error; the warnings and notes left are printed (README, "Paquet Debian").
lintian --fail-on error --display-info --tag-display-limit 0 "$deb"
echo "lintian : aucune erreur."
