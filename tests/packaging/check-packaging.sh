#!/usr/bin/env bash
# The Debian package's desktop files and manual pages, checked with the tools
# Debian checks them with, and the package itself (deb: the one given, or one
# made with CPack from BUILD_DIR). Exit 77 (shown as skipped by ctest) when
# the tool is not installed (apt-get install desktop-file-utils appstream
# man-db dpkg-dev).
# usage: check-packaging.sh desktop|metainfo|manpages|deb SOURCE_DIR BUILD_DIR PARLIVRE_CONTACTS [DEB]
set -euo pipefail
check=$1 src=$2 build=$3 tool=$4 deb=${5:-}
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
  version=$(sed -n 's/^project(Parlivre VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
  for page in "$pkg"/man/*.1; do
    grep -q "^\.TH .* \"Parlivre $version\"" "$page" || fail "$page : version $version attendue dans .TH"
  done
  for page in "$pkg"/man/*.1; do
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page : $warnings"
  done
  # Every command and option of --help is in the page.
  text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man --nh --nj -l "$pkg/man/parlivre-contacts.1" 2>/dev/null | sed 's/\xe2\x80\x90/-/g')
  words=$("$tool" --help | grep -oE -- '--[a-z][a-z-]*|parlivre-contacts [a-z]+' | sed 's/^parlivre-contacts //' | sort -u)
  [ -n "$words" ] || fail "--help ne donne aucune option"
  missing=()
  for w in $words; do grep -qF -- "$w" <<<"$text" || missing+=("$w"); done
  [ ${#missing[@]} -eq 0 ] || fail "absent de parlivre-contacts(1) : ${missing[*]}"
  # ... and no option the tool no longer has.
  stale=()
  for w in $(grep -oE -- '--[a-z][a-z-]*[a-z]' <<<"$text" | sort -u); do
    grep -qxF -- "$w" <<<"$words" || stale+=("$w")
  done
  [ ${#stale[@]} -eq 0 ] || fail "dans parlivre-contacts(1) mais pas dans --help : ${stale[*]}"
  # The exit codes: the same list in both.
  help_codes=$("$tool" --help | sed -n '/^Codes de retour/,$p' | tr '\n' ' ' | grep -oE '(: |, )[0-9]+ ' | grep -oE '[0-9]+' | sort -n | xargs)
  page_codes=$(sed -n '/^CODES DE RETOUR/,/^[A-Z]/p' <<<"$text" | grep -oE '^ {7}[0-9]+ ' | tr -d ' ' | sort -n | xargs)
  [ -n "$help_codes" ] && [ "$help_codes" = "$page_codes" ] \
    || fail "codes de retour : --help « $help_codes », parlivre-contacts(1) « $page_codes »"
  echo "parlivre-contacts(1) : $(wc -w <<<"$words") commandes et options de --help, toutes présentes, codes $help_codes"
  # The window's page names its arguments and where its folders are.
  text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$pkg/man/parlivre.1" 2>/dev/null)
  for w in NOSPLASH List.dat PARLIVRE_HOME '~/Parlivre' /usr/share/parlivre/RIReva.HLP; do
    grep -qF -- "$w" <<<"$text" || fail "absent de parlivre(1) : $w"
  done
  ;;
deb)
  for t in cpack dpkg-deb dpkg-shlibdeps readelf appstreamcli; do command -v $t >/dev/null || skip $t; done
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  if [ -z "$deb" ]; then
    # The build's package configuration: in BUILD_DIR or its parent (the
    # packaging folder of the build).
    config=$build/CPackConfig.cmake
    [ -f "$config" ] || config=$(dirname "$build")/CPackConfig.cmake
    (cd "$(dirname "$config")" && TMPDIR=$work cpack -G DEB -B "$work/out" --config "$config" >/dev/null) \
      || fail "cpack"
    deb=$(ls "$work"/out/parlivre_*.deb)
  fi
  # Runtime libraries computed by dpkg-shlibdeps, with versions, never the
  # development packages the build needed.
  depends=$(dpkg-deb --field "$deb" Depends)
  for lib in libqt6core6 libqt6widgets6 libqt6network6 libqt6printsupport6 libicu72 libc6; do
    grep -qE "(^|, )$lib \(>= [^)]+\)" <<<"$depends" || fail "Depends sans $lib versionné : $depends"
  done
  ! grep -qE -- '-dev( |,|$)' <<<"$depends" || fail "un paquet de développement dans Depends : $depends"
  dpkg-deb -x "$deb" "$work/root"
  root=$work/root
  for f in usr/bin/parlivre usr/bin/parlivre-contacts usr/share/parlivre/RIReva.HLP \
           usr/share/applications/parlivre.desktop usr/share/metainfo/fr.velmorin.parlivre.metainfo.xml \
           usr/share/man/man1/parlivre.1.gz usr/share/man/man1/parlivre-contacts.1.gz \
           usr/share/icons/hicolor/48x48/apps/parlivre.png usr/share/icons/hicolor/256x256/apps/parlivre.png \
           usr/share/doc/parlivre/copyright usr/share/doc/parlivre/changelog.Debian.gz; do
    [ -f "$root/$f" ] || fail "$f absent du paquet"
  done
  # Nothing beside the programs is searched for libraries; no portable help
  # beside them, which would make them keep their books in /usr/bin.
  for p in parlivre parlivre-contacts; do
    ! readelf -d "$root/usr/bin/$p" | grep -qE 'RPATH|RUNPATH' || fail "/usr/bin/$p a un chemin de bibliothèques"
  done
  [ ! -e "$root/usr/bin/RIReva.HLP" ] || fail "RIReva.HLP dans /usr/bin"
  # The software centre's file, launcher and icon together, as installed.
  appstreamcli validate-tree --no-net --explain "$root" || fail "appstreamcli validate-tree"
  # The packaged tool, in its installed layout, finds the user's folder.
  mkdir -p "$work/home/Parlivre" "$work/ailleurs"
  printf '%-22s  %-27s %16s\r\n' "Claire Dubois" "mobile" "06 12 34 56 78" >"$work/home/Parlivre/List.dat"
  listed=$(cd "$work/ailleurs" && env -u PARLIVRE_HOME HOME="$work/home" "$root/usr/bin/parlivre-contacts" lister List.dat) \
    || fail "parlivre-contacts lister List.dat (installé)"
  grep -q '^Claire Dubois' <<<"$listed" || fail "l'outil installé ne lit pas ~/Parlivre/List.dat : $listed"
  echo "$(basename "$deb") : dépendances calculées, fichiers à leur place, validate-tree propre"
  ;;
*) fail "usage: $0 desktop|metainfo|manpages|deb SOURCE_DIR BUILD_DIR PARLIVRE_CONTACTS [DEB]" ;;
esac
