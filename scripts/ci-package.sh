#!/usr/bin/env bash
# CI: builds the Debian package, installs it as a user would
# (apt-get install ./parlivre_*.deb), runs the installed tool and starts the
# installed program offscreen with a fresh home, then removes the package and
# every package it pulled in: the list of installed packages is the same
# before and after.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
apt_get() { as_root env DEBIAN_FRONTEND=noninteractive apt-get -q -y -o DPkg::Lock::Timeout=300 "$@"; }
installed() { dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package} ${Version}\n' | grep '^ii' | sort; }

if dpkg-query -W -f='${Status}' parlivre 2>/dev/null | grep -q "install ok installed"; then
  echo "Le paquet parlivre est déjà installé sur cette machine : il n'est pas touché ; essai arrêté." >&2
  exit 1
fi
bash "$src/scripts/install-deps.sh" package
out=$(mktemp -d)
home=$(mktemp -d)
chmod 755 "$out" # apt's sandbox user reads the package from there
before=$(mktemp)
installed >"$before"
cleanup() {
  if dpkg-query -W -f='${Status}' parlivre 2>/dev/null | grep -q "install ok installed"; then
    apt_get purge parlivre >/dev/null
  fi
  # What the package pulled in (its dependencies) goes too.
  local added
  added=$(comm -13 <(cut -d' ' -f2 "$before") <(installed | cut -d' ' -f2) | tr '\n' ' ')
  [ -z "$added" ] || apt_get purge $added >/dev/null
  rm -rf "$out" "$home"
}
trap 'cleanup; rm -f "$before"' EXIT

bash "$src/scripts/package.sh" "$out"
start=$(date +%s%N)
(cd "$out" && apt_get install ./parlivre_*.deb)
echo "Installé en $(( ($(date +%s%N) - start) / 1000000 )) ms."
dpkg -L parlivre | grep -E '^/usr/(bin|share/(parlivre|applications|metainfo|man))/' 

parlivre-contacts --help >/dev/null
echo "parlivre-contacts --help : code 0"

# The installed program, started as from the launcher with a new user's home:
# it makes ~/Parlivre, opens List.dat there (its lock appears), and closes
# by itself on SIGTERM as the Fermer button does, saving.
mkdir -m 700 "$home/run"
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_STATE_HOME="$home/.local/state" XDG_RUNTIME_DIR="$home/run" \
  QT_QPA_PLATFORM=offscreen parlivre NOSPLASH &
pid=$!
for _ in $(seq 1 600); do
  [ -e "$home/Parlivre/.List.dat.lock" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
[ -e "$home/Parlivre/.List.dat.lock" ] || { kill "$pid" 2>/dev/null; echo "parlivre n'a pas ouvert ~/Parlivre/List.dat." >&2; exit 1; }
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || { echo "parlivre s'est terminé avec le code $status." >&2; exit 1; }
[ ! -e "$home/Parlivre/.List.dat.lock" ] || { echo "Le verrou est resté après la fermeture." >&2; exit 1; }
[ "$(stat -c %a "$home/Parlivre")" = 700 ] || { echo "~/Parlivre n'est pas en 0700." >&2; exit 1; }
echo "parlivre installé : démarré, ~/Parlivre créé, fermé par SIGTERM (code 0)."

cleanup
trap 'rm -f "$before"' EXIT
if ! diff <(cat "$before") <(installed); then
  echo "La liste des paquets installés a changé." >&2
  exit 1
fi
echo "Paquet retiré : les paquets installés sont les mêmes qu'avant."
