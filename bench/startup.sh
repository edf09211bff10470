#!/usr/bin/env bash
# Start-up time (exec to main window mapped) under openbox in a fresh Xvfb,
# with an empty book and with books of the given sizes.
# usage: bench/startup.sh BUILD_DIR [runs] [entries...]   (default 5 runs; 32768 100000)
# WITH_BACKUP=1 puts the book's backup beside it, as after a close; SORTED=1
# writes the books in list order, as the program saves them (else in no
# order: the start sorts them).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-5}
shift $(( $# > 2 ? 2 : $# ))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(32768 100000)
work=$(mktemp -d)
d=$(( 100 + RANDOM % 800 ))
Xvfb ":$d" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xpid=$!
trap 'kill "$wpid" "$xpid" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$d" ] && break; sleep 0.1; done
DISPLAY=":$d" openbox >/dev/null 2>&1 &
wpid=$!
sleep 1
setup() { mkdir -p "$1"; cp "$build/parlivre" "$build/RIReva.HLP" "$1/"; }
setup "$work/empty"
DISPLAY=":$d" env -u QT_QPA_PLATFORM "$build/bench/bench_startup" "$work/empty" "$runs"
for n in "${sizes[@]}"; do
  setup "$work/$n"
  "$build/bench/bench_makebook" "$n" "$work/$n/List.dat" $([ "${SORTED:-0}" = 1 ] && echo sorted)
  [ "${WITH_BACKUP:-0}" = 1 ] && cp "$work/$n/List.dat" "$work/$n/List.Bak"
  DISPLAY=":$d" env -u QT_QPA_PLATFORM "$build/bench/bench_startup" "$work/$n" "$runs"
done
