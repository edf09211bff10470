#!/usr/bin/env bash
# Peak memory of "parlivre-contacts synchroniser" against a local server
# that answers every request with a body without end (chunked, or under a
# declared length of 10 GB), next to the same command against a port where
# nothing listens (the tool's normal size). The answer is cut off at the
# client's limit as it streams: the difference stays a few tens of MB.
# usage: bench/endless.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
export HOME=$work XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state PARLIVRE_NO_SECRET_STORE=1
cat > "$work/endless.py" <<'PY'
import socket, sys, threading
mode = sys.argv[1]
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 0)); s.listen(8)
print(s.getsockname()[1], flush=True)
piece = b"x" * 65536
def serve(c):
    try:
        c.recv(65536)
        if mode == "chunked":
            c.sendall(b"HTTP/1.1 207 Multi-Status\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n")
            chunk = b"10000\r\n" + piece + b"\r\n"
        else:
            c.sendall(b"HTTP/1.1 207 Multi-Status\r\nContent-Type: text/xml\r\nContent-Length: 10737418240\r\n\r\n")
            chunk = piece
        sent = 0
        while sent < 10 * 1024**3:
            c.sendall(chunk); sent += len(piece)
    except OSError:
        pass
    finally:
        c.close()
while True:
    c, _ = s.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
PY
printf 'Martin Paul             mobile                               06 11\r\n' > "$work/List.dat"
peak() { # port -> "KiB exit message"
  /usr/bin/time -f %M -o "$work/rss" "$build/parlivre-contacts" synchroniser "$work/List.dat" \
    "http://127.0.0.1:$1/alice/carnet/" >"$work/out" 2>&1 && rc=0 || rc=$?
  echo "$(tail -1 "$work/rss") KiB, exit $rc: $(grep -v 'n.a pas été changé' "$work/out" | head -1)"
}
nobody=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
echo "nothing listening:  $(peak "$nobody")"
for mode in chunked declared; do
  python3 "$work/endless.py" $mode > "$work/port" & server=$!
  while [ ! -s "$work/port" ]; do sleep 0.1; done
  echo "endless, $mode: $(peak "$(cat "$work/port")")"
  kill "$server"; wait "$server" 2>/dev/null || true; server=; : > "$work/port"
done
