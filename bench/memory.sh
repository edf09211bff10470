#!/usr/bin/env bash
# Peak memory of the program with a book of ENTRIES entries (32,768 by
# default) open against an empty book, and the book's size.
# usage: bench/memory.sh BUILD_DIR [ENTRIES]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
entries=${2:-32768}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
peak() { # folder -> max RSS in KiB
  cp "$build/parlivre" "$build/RIReva.HLP" "$1/"
  QT_QPA_PLATFORM=offscreen /usr/bin/time -f %M -o "$1/rss" timeout -s TERM 4 "$1/parlivre" NOSPLASH >/dev/null 2>&1 || true
  cat "$1/rss" | tail -1
}
mkdir -p "$work/empty" "$work/full"
"$build/bench/bench_makebook" "$entries" "$work/full/List.dat"
size=$(stat -c %s "$work/full/List.dat")
e=$(peak "$work/empty"); f=$(peak "$work/full")
echo "peak RSS empty book: $((e / 1024)) MiB ($e KiB)"
echo "peak RSS $entries-entry book: $((f / 1024)) MiB ($f KiB)"
echo "difference: $(((f - e) / 1024)) MiB (target <= 16 MiB at 32768 entries)"
echo "book: $((size / 1024)) KiB; difference / book size: $(awk "BEGIN{printf \"%.2f\", ($f - $e) * 1024 / $size}")"
