#!/usr/bin/env bash
# The Debian package's desktop files and manual pages, checked with the tools
# Debian checks them with. Exit 77 (shown as skipped by ctest) when the tool
# is not installed (apt-get install desktop-file-utils appstream man-db).
# usage: check-packaging.sh desktop|metainfo|manpages SOURCE_DIR BUILD_DIR PARLIVRE_CONTACTS
set -euo pipefail
check=$1 src=$2 build=$3 tool=$4
pkg=$src/packaging
skip() { echo "SKIP: $1 n'est pas installé."; exit 77; }
fail() { echo "ÉCHEC : $*" >&2; exit 1; }

case $check in
desktop)
  command -v desktop-file-validate >/dev/null || skip desktop-file-validate
  out=$(desktop-file-validate "$build/parlivre.desktop" 2>&1) || fail "$out"
  [ -z "$out" ] || fail "$out"
  grep -qx 'Exec=parlivre %F' "$build/parlivre.desktop" || fail "Exec du lanceur"
  grep -qx 'MimeType=text/vcard;text/x-vcard;' "$build/parlivre.desktop" || fail "types du lanceur"
  ! grep -q '@' "$build/parlivre.desktop" || fail "un @...@ n'est pas remplacé"
  echo "parlivre.desktop : valide"
  ;;
metainfo)
  command -v appstreamcli >/dev/null || skip appstreamcli
  meta=$(ls "$pkg"/*.metainfo.xml)
  appstreamcli validate --no-net --explain "$meta" || fail "appstreamcli validate $meta"
  # The launcher it names is the package's, and the types are the launcher's.
  grep -q '<launchable type="desktop-id">parlivre.desktop</launchable>' "$meta" || fail "launchable"
  for t in text/vcard text/x-vcard; do grep -q "<mediatype>$t</mediatype>" "$meta" || fail "mediatype $t"; done
  # The screenshot it names is in the sources, at the size it says.
  png=$src/packaging/screenshots/$(sed -n 's|.*<image[^>]*>.*/\([^/<]*\.png\)</image>.*|\1|p' "$meta")
  [ -f "$png" ] || fail "capture $png absente"
  size=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print(*struct.unpack(">II", d[16:24]))' "$png")
  grep -q "width=\"${size% *}\" height=\"${size#* }\"" "$meta" || fail "taille de la capture ($size)"
  # One version everywhere: the project's, the newest release, the changelog's.
  version=$(sed -n 's/^project(Parlivre VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
  grep -q "<release version=\"$version\"" "$meta" || fail "la version $version n'est pas la dernière publiée"
  head -1 "$pkg/changelog" | grep -q "^parlivre ($version-" || fail "changelog : version $version attendue"
  ;;
manpages)
  command -v man >/dev/null || skip man
  for page in "$pkg"/man/*.1; do
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page : $warnings"
  done
  # Every command and option of --help is in the page.
  text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$pkg/man/parlivre-contacts.1" 2>/dev/null | sed 's/\xe2\x80\x90/-/g')
  words=$("$tool" --help | grep -oE -- '--[a-z][a-z-]*|parlivre-contacts [a-z]+' | sed 's/^parlivre-contacts //' | sort -u)
  [ -n "$words" ] || fail "--help ne donne aucune option"
  missing=()
  for w in $words; do grep -qF -- "$w" <<<"$text" || missing+=("$w"); done
  [ ${#missing[@]} -eq 0 ] || fail "absent de parlivre-contacts(1) : ${missing[*]}"
  echo "parlivre-contacts(1) : $(wc -w <<<"$words") commandes et options de --help, toutes présentes"
  # The window's page names its arguments and where its folders are.
  text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$pkg/man/parlivre.1" 2>/dev/null)
  for w in NOSPLASH List.dat PARLIVRE_HOME '~/Parlivre' /usr/share/parlivre/RIReva.HLP; do
    grep -qF -- "$w" <<<"$text" || fail "absent de parlivre(1) : $w"
  done
  ;;
*) fail "usage: $0 desktop|metainfo|manpages SOURCE_DIR BUILD_DIR PARLIVRE_CONTACTS" ;;
esac
