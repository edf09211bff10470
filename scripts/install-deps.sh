#!/usr/bin/env bash
# Installs the Debian packages Parlivre needs, only those that are missing.
# usage: install-deps.sh run|test|package
set -euo pipefail
mode=${1:-run}

run_pkgs=(cmake g++ make pkg-config libicu-dev qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
          libxcb1-dev fonts-liberation fonts-dejavu-core xdg-utils qtkeychain-qt6-dev)
test_pkgs=(xvfb xauth x11-utils openbox cups cups-bsd printer-driver-cups-pdf poppler-utils locales
           clang-14 libclang-rt-14-dev at-spi2-core python3 python3-vobject
           radicale xandikos vdirsyncer openssl appstream desktop-file-utils lintian man-db
           dpkg-dev file)
# Building and checking the Debian package (scripts/package.sh: lintian,
# appstreamcli validate-tree).
package_pkgs=(dpkg-dev file lintian appstream)

pkgs=("${run_pkgs[@]}")
[ "$mode" = test ] && pkgs+=("${test_pkgs[@]}")
[ "$mode" = package ] && pkgs+=("${package_pkgs[@]}")

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installation des paquets manquants : ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The French locale the tests and the sort benchmark run under.
if [ "$mode" = test ] && ! locale -a 2>/dev/null | grep -qi '^fr_FR\.utf-\?8$'; then
  as_root sed -i 's/^# *\(fr_FR.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^fr_FR.UTF-8 UTF-8' /etc/locale.gen || echo 'fr_FR.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
  as_root locale-gen >/dev/null
fi
