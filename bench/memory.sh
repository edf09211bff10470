#!/usr/bin/env bash
# Peak memory of the program with a 32,768-entry book open against an empty
# book. usage: bench/memory.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
peak() { # folder -> max RSS in KiB
  cp "$build/parlivre" "$build/RIReva.HLP" "$1/"
  QT_QPA_PLATFORM=offscreen /usr/bin/time -f %M -o "$1/rss" timeout -s TERM 4 "$1/parlivre" NOSPLASH >/dev/null 2>&1 || true
  cat "$1/rss" | tail -1
}
mkdir -p "$work/empty" "$work/full"
"$build/bench/bench_makebook" 32768 "$work/full/List.dat"
e=$(peak "$work/empty"); f=$(peak "$work/full")
echo "peak RSS empty book: $((e / 1024)) MiB ($e KiB)"
echo "peak RSS 32768-entry book: $((f / 1024)) MiB ($f KiB)"
echo "difference: $(((f - e) / 1024)) MiB (target <= 16 MiB)"
