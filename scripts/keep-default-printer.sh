#!/usr/bin/env bash
# Runs a command (the test command) on a machine whose default printer is
# another queue than the test's, and fails when the command changed it: the
# tests print to their own queue, never by making it everyone's default.
# The default printer there was before (or none) is put back afterwards and
# the stand-in queue removed. Needs root and CUPS (scripts/setup-cups-pdf.sh
# installs and starts it).
# Usage: keep-default-printer.sh COMMAND [ARGS...]
set -euo pipefail
cd "$(dirname "$0")/.."
stand_in=ParlivreAutreImprimante

bash scripts/install-deps.sh test

# What CUPS looks like before: its settings, cups-pdf's, the queues. The
# command must leave them so (it undoes its own queue); so does this script.
cups_state() {
  cat /etc/cups/cupsd.conf /etc/cups/cups-pdf.conf 2>/dev/null | md5sum
  { env -u PRINTER -u LPDEST LC_ALL=C lpstat -v 2>/dev/null || true; } | sort
}
bash scripts/setup-cups-pdf.sh --start
cups_before=$(cups_state)
cups_undo=$(mktemp -d)
PARLIVRE_CUPS_UNDO=$cups_undo bash scripts/setup-cups-pdf.sh >/dev/null

# The machine's own default, whatever this shell's environment says.
system_default() {
  env -u PRINTER -u LPDEST LC_ALL=C lpstat -d 2>/dev/null | sed -n 's/^system default destination: //p'
}

before=$(system_default)
# A queue that accepts nothing (a closed port on this machine), the default.
lpadmin -p "$stand_in" -v ipp://127.0.0.1:9/ipp/print -D "Parlivre : imprimante par défaut d'essai" 2>/dev/null
lpadmin -d "$stand_in"
# Whatever the command did: the stand-in default again, then the default
# there was; with none before, removing the stand-in (the default) leaves none.
restore() {
  lpadmin -d "$stand_in" 2>/dev/null || true
  if [ -n "$before" ] && [ "$before" != "$stand_in" ]; then lpadmin -d "$before"; fi
  lpadmin -x "$stand_in" 2>/dev/null || true
  bash scripts/setup-cups-pdf.sh --undo "$cups_undo"
}
trap restore EXIT

status=0
"$@" || status=$?

after=$(system_default)
if [ "$after" != "$stand_in" ]; then
  echo "Les tests ont changé l'imprimante par défaut de la machine : « $stand_in » avant, « ${after:-aucune} » après." >&2
  status=1
fi
trap - EXIT
restore
if [ "$(cups_state)" != "$cups_before" ]; then
  echo "Les tests ont laissé CUPS autrement qu'ils ne l'avaient trouvé (réglages, cups-pdf.conf ou files d'impression) :" >&2
  diff <(echo "$cups_before") <(cups_state) >&2 || true
  status=1
fi
exit $status
