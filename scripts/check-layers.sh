#!/usr/bin/env bash
# The core library (src/core) never includes a header of the user interface
# (src/ui) nor a Qt module above Qt Core (Qt Network for synchronisation),
# nor the secret store (src/secrets, QtKeychain), which only the window and
# the contacts tool (src/tools) use.
set -euo pipefail
cd "$(dirname "$0")/.."
bad=$(grep -rnE '#include *[<"](ui/|secrets/|qt6keychain/|Qt(Gui|Widgets|PrintSupport|DBus)/|Q(Widget|Application|Painter|Pixmap|Dialog|MessageBox)>)' src/core || true)
if [ -n "$bad" ]; then
  echo "Le cœur inclut un en-tête de l'interface :"; echo "$bad"; exit 1
fi
bad=$(grep -rnE '#include *[<"](ui/|Qt(Gui|Widgets|PrintSupport)/)' src/secrets src/tools || true)
if [ -n "$bad" ]; then
  echo "Le trousseau ou l'outil inclut un en-tête de l'interface :"; echo "$bad"; exit 1
fi
echo "Couches : le cœur n'inclut rien de l'interface."
