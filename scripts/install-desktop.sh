#!/usr/bin/env bash
# Puts Parlivre into the desktop's menu: a launcher that starts the program
# from its portable folder, and its icon in the theme's sizes.
# usage: install-desktop.sh PORTABLE_FOLDER [BUILD_DIR]
set -euo pipefail
home=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
build=${2:-$src/build}
data=${XDG_DATA_HOME:-$HOME/.local/share}

mkdir -p "$data/applications" "$data/icons/hicolor"
if [ -x "$build/parlivre-icons" ]; then
  "$build/parlivre-icons" "$data/icons/hicolor"
fi
esc=${home//\\/\\\\}
sed -e "s|@EXEC@|$esc/parlivre|" -e "s|@HOME@|$esc|" "$src/resources/parlivre.desktop.in" \
  > "$data/applications/parlivre.desktop"
chmod 644 "$data/applications/parlivre.desktop"
command -v update-desktop-database >/dev/null && update-desktop-database -q "$data/applications" || true
command -v gtk-update-icon-cache >/dev/null && gtk-update-icon-cache -q -t "$data/icons/hicolor" 2>/dev/null || true
echo "Parlivre est dans le menu des applications ($data/applications/parlivre.desktop)."
