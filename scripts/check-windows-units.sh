#!/usr/bin/env bash
# Cross-checks from Debian, without Qt for Windows, what can be checked of the
# Windows build: the TAPI32 backend and the window closer are compiled for
# Windows with MinGW-w64, the backend is linked into a small probe program
# (tapi-probe.exe: loads TAPI32.DLL and looks up tapiRequestMakeCall, dials
# nothing), and every other source file is syntax-checked for Windows against
# the system's Qt headers. Needs: apt-get install g++-mingw-w64-x86-64.
# usage: check-windows-units.sh [OUT_DIR]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$(mktemp -d)}
mkdir -p "$out/stub"
cxx=x86_64-w64-mingw32-g++-posix
command -v "$cxx" >/dev/null || cxx=x86_64-w64-mingw32-g++
qt=$(qmake6 -query QT_INSTALL_HEADERS 2>/dev/null || echo /usr/include/x86_64-linux-gnu/qt6)
# Qt's own header only adds <windows.h> to what the units need.
echo '#include <windows.h>' >"$out/stub/qt_windows.h"
flags=(-std=c++20 -Wall -Wextra -DQT_NO_VERSION_TAGGING -I"$src/src" -I"$out/stub" -I"$qt" -I"$qt/QtCore" -I"$qt/QtGui" -I"$qt/QtWidgets"
       -I"$qt/QtPrintSupport")

for unit in ui/dialer/telephony_windows ui/platform/windowcloser_windows; do
  "$cxx" "${flags[@]}" -c "$src/src/$unit.cpp" -o "$out/$(basename "$unit").o"
  echo "compiled  src/$unit.cpp -> $out/$(basename "$unit").o"
done

cat >"$out/tapi-probe.cpp" <<'EOF'
// Loads the telephony library the way the dialer does and reports what it found.
#include "ui/dialer/telephony.h"
#include <cstdio>
int main()
{
    auto t = CreateSystemTelephony();
    if (!t->Load(TVLTAPIDialer::TapiLibraryName)) {
        std::puts("TAPI32.DLL: not loaded");
        return 1;
    }
    const bool found = t->FindEntryPoint(TVLTAPIDialer::TapiEntryPointName);
    std::printf("TAPI32.DLL loaded, tapiRequestMakeCall %s\n", found ? "found" : "missing");
    t->Unload();
    return found ? 0 : 2;
}
EOF
"$cxx" "${flags[@]}" -c "$out/tapi-probe.cpp" -o "$out/tapi-probe.o"
"$cxx" -static -o "$out/tapi-probe.exe" "$out/tapi-probe.o" "$out/telephony_windows.o"
echo "linked    $out/tapi-probe.exe"

failed=0
for f in "$src"/src/*/*/*.cpp; do
  # collation_icu.cpp needs ICU's headers, which the cross compiler lacks; the
  # QCollator back-end is checked.
  case $f in *_x11.cpp|*_none.cpp|*_xdg.cpp|*/telephony_windows.cpp|*/windowcloser_windows.cpp|*/collation_icu.cpp) continue ;; esac
  if ! "$cxx" "${flags[@]}" -w -fsyntax-only "$f" 2>"$out/last.err"; then
    echo "FAILED    ${f#"$src"/}"; head -5 "$out/last.err"; failed=1
  fi
done
[ "$failed" = 0 ] && echo "syntax-checked for Windows: every other source file"
exit "$failed"
