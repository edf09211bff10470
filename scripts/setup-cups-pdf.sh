#!/usr/bin/env bash
# Makes a CUPS PDF queue, "ParlivrePDF", for the printing test. The test picks
# it through its own environment (PRINTER); the system's default printer is
# left as it is. Safe to run again: every step checks what is already there.
# Needs root (it re-runs itself through sudo when that is available).
# Jobs land as PDF files in $PARLIVRE_PDF_DIR (default /var/spool/cups-pdf/parlivre).
set -euo pipefail

queue=ParlivrePDF
outdir=${PARLIVRE_PDF_DIR:-/var/spool/cups-pdf/parlivre}
conf=/etc/cups/cups-pdf.conf

if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    exec sudo PARLIVRE_PDF_DIR="$outdir" bash "$0" "$@"
  fi
  echo "setup-cups-pdf.sh: droits root nécessaires" >&2
  exit 1
fi

missing=()
for p in cups cups-client cups-bsd printer-driver-cups-pdf poppler-utils; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Every job, whoever sends it, goes to one known folder, readable by all.
set_key() {
  local key=$1 value=$2
  if grep -qE "^${key}[[:space:]]" "$conf"; then
    sed -i -E "s|^${key}[[:space:]].*|${key} ${value}|" "$conf"
  elif grep -qE "^#${key}[[:space:]]" "$conf"; then
    sed -i -E "0,/^#${key}[[:space:]].*/s||${key} ${value}|" "$conf"
  else
    printf '%s %s\n' "$key" "$value" >>"$conf"
  fi
}
set_key Out "$outdir"
set_key AnonDirName "$outdir"
set_key UserUMask 0022
set_key AnonUMask 0022
set_key Label 1
mkdir -p "$outdir"
chmod 0755 "$outdir"

scheduler_up() { lpstat -r 2>/dev/null | grep -q "is running"; }
if ! scheduler_up; then
  if command -v systemctl >/dev/null 2>&1 && [ -d /run/systemd/system ]; then
    systemctl start cups
  else
    cupsd
  fi
  for _ in $(seq 1 50); do
    scheduler_up && break
    sleep 0.2
  done
  scheduler_up || { echo "setup-cups-pdf.sh: le planificateur CUPS ne démarre pas" >&2; exit 1; }
fi

# The scheduler keeps each job's document (the PDF the program sent) after
# printing; the test reads the text back from it.
if ! grep -qE '^PreserveJobFiles[[:space:]]+Yes' /etc/cups/cupsd.conf; then
  cupsctl PreserveJobFiles=Yes
  for _ in $(seq 1 50); do
    scheduler_up && break
    sleep 0.2
  done
fi

ppd=""
for candidate in /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd /usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd \
                 /usr/share/cups/model/CUPS-PDF_opt.ppd /usr/share/cups/model/CUPS-PDF.ppd; do
  [ -f "$candidate" ] && { ppd=$candidate; break; }
done
[ -n "$ppd" ] || { echo "setup-cups-pdf.sh: PPD de cups-pdf introuvable" >&2; exit 1; }

if ! lpstat -v "$queue" >/dev/null 2>&1; then
  lpadmin -p "$queue" -v cups-pdf:/ -P "$ppd" -D "Parlivre PDF"
fi
cupsenable "$queue"
cupsaccept "$queue"

lpstat -v "$queue"
echo "Les travaux de $queue sont écrits dans $outdir"
