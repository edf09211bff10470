#!/usr/bin/env bash
# Makes a CUPS PDF queue, "ParlivrePDF", for the printing test. The test picks
# it through its own environment (PRINTER); the system's default printer is
# left as it is. Safe to run again: every step checks what is already there.
# Needs root (it re-runs itself through sudo when that is available).
# Jobs land as PDF files in $PARLIVRE_PDF_DIR (default /var/spool/cups-pdf/parlivre).
# PARLIVRE_CUPS_UNDO=FOLDER: what this run changes is noted there (the files
# it rewrites, kept as they were; the queue and the folder it makes), and
#   setup-cups-pdf.sh --undo FOLDER
# puts the machine back as it found it: the files, the scheduler's settings,
# no queue, no kept job files. The test command does both.
set -euo pipefail

queue=ParlivrePDF
outdir=${PARLIVRE_PDF_DIR:-/var/spool/cups-pdf/parlivre}
conf=/etc/cups/cups-pdf.conf
cupsd_conf=/etc/cups/cupsd.conf
undo=${PARLIVRE_CUPS_UNDO:-}

if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    exec sudo PARLIVRE_PDF_DIR="$outdir" PARLIVRE_CUPS_UNDO="$undo" bash "$0" "$@"
  fi
  echo "setup-cups-pdf.sh: droits root nécessaires" >&2
  exit 1
fi

scheduler_up() { lpstat -r 2>/dev/null | grep -q "is running"; }
wait_scheduler() {
  for _ in $(seq 1 50); do
    scheduler_up && return 0
    sleep 0.2
  done
  return 1
}
# The scheduler reads its settings again (under systemd, or a cupsd of its own).
reload_scheduler() {
  if command -v systemctl >/dev/null 2>&1 && [ -d /run/systemd/system ]; then
    systemctl try-restart cups || true
  else
    pkill -HUP -x cupsd 2>/dev/null || kill -HUP $(pidof cupsd) 2>/dev/null || true
  fi
  wait_scheduler || true
}

if [ "${1:-}" = --undo ]; then
  dir=${2:?usage: setup-cups-pdf.sh --undo FOLDER}
  [ -d "$dir" ] || exit 0
  if [ -f "$dir/made-queue" ]; then
    cancel -a -x "$queue" 2>/dev/null || true   # its jobs and their kept documents
    lpadmin -x "$queue" 2>/dev/null || true
  fi
  [ -f "$dir/made-outdir" ] && rm -rf -- "$(cat "$dir/made-outdir")"
  [ -f "$dir/cups-pdf.conf" ] && cp -p "$dir/cups-pdf.conf" "$conf"
  if [ -f "$dir/cupsd.conf" ]; then
    cp -p "$dir/cupsd.conf" "$cupsd_conf"
    reload_scheduler
  fi
  rm -rf -- "$dir"
  exit 0
fi
[ -z "$undo" ] || mkdir -p "$undo"
# Keeps FILE as it is now, once, before this run changes it.
keep() { [ -z "$undo" ] || [ -e "$undo/$(basename "$1")" ] || cp -p "$1" "$undo/"; }

missing=()
for p in cups cups-client cups-bsd printer-driver-cups-pdf poppler-utils; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if ! scheduler_up; then
  if command -v systemctl >/dev/null 2>&1 && [ -d /run/systemd/system ]; then
    systemctl start cups
  else
    cupsd
  fi
  wait_scheduler || { echo "setup-cups-pdf.sh: le planificateur CUPS ne démarre pas" >&2; exit 1; }
fi
# --start: the packages and a running scheduler, nothing else.
[ "${1:-}" != --start ] || exit 0

# Every job, whoever sends it, goes to one known folder, readable by all.
# The settings are written to a copy, which replaces the file only when it
# differs.
set_key() {
  local file=$1 key=$2 value=$3
  if grep -qE "^${key}[[:space:]]" "$file"; then
    sed -i -E "s|^${key}[[:space:]].*|${key} ${value}|" "$file"
  elif grep -qE "^#${key}[[:space:]]" "$file"; then
    sed -i -E "0,/^#${key}[[:space:]].*/s||${key} ${value}|" "$file"
  else
    printf '%s %s\n' "$key" "$value" >>"$file"
  fi
}
new_conf=$(mktemp)
trap 'rm -f "$new_conf"' EXIT
cp "$conf" "$new_conf"
set_key "$new_conf" Out "$outdir"
set_key "$new_conf" AnonDirName "$outdir"
set_key "$new_conf" UserUMask 0022
set_key "$new_conf" AnonUMask 0022
set_key "$new_conf" Label 1
if ! cmp -s "$conf" "$new_conf"; then
  keep "$conf"
  cat "$new_conf" >"$conf"
fi
if [ ! -d "$outdir" ]; then
  mkdir -p "$outdir"
  [ -z "$undo" ] || printf '%s' "$outdir" >"$undo/made-outdir"
fi
chmod 0755 "$outdir"

# The scheduler keeps each job's document (the PDF the program sent) after
# printing; the test reads the text back from it. With an undo folder, the
# scheduler's settings as they were are kept there first.
if ! grep -qE '^PreserveJobFiles[[:space:]]+Yes' "$cupsd_conf"; then
  keep "$cupsd_conf"
  cupsctl PreserveJobFiles=Yes
  wait_scheduler || true
fi

ppd=""
for candidate in /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd /usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd \
                 /usr/share/cups/model/CUPS-PDF_opt.ppd /usr/share/cups/model/CUPS-PDF.ppd; do
  [ -f "$candidate" ] && { ppd=$candidate; break; }
done
[ -n "$ppd" ] || { echo "setup-cups-pdf.sh: PPD de cups-pdf introuvable" >&2; exit 1; }

if ! lpstat -v "$queue" >/dev/null 2>&1; then
  lpadmin -p "$queue" -v cups-pdf:/ -P "$ppd" -D "Parlivre PDF"
  [ -z "$undo" ] || : >"$undo/made-queue"
fi
cupsenable "$queue"
cupsaccept "$queue"

lpstat -v "$queue"
echo "Les travaux de $queue sont écrits dans $outdir"
