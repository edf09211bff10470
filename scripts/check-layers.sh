#!/usr/bin/env bash
# The core library (src/core) never includes a header of the user interface
# (src/ui) nor a Qt module above Qt Core (Qt Network for synchronisation),
# nor the secret store (src/secrets, QtKeychain), which only the window and
# the contacts tool (src/tools) use. Inside the window, the order of its
# subsystems; inside the core, its floors; TMainForm's names (below).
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

# The window's own floors (docs/architecture.md, "Who may include whom"):
# src/ui/app/ on top uses everything and no one includes it; src/ui/platform/
# at the bottom uses only the core; between them each subsystem uses the
# core, ui/platform and the subsystems before it in this order (the password
# store, src/secrets/, is the synchronisation's alone).
order=(phonebook output dialer notes calendar about interchange sync)
fail=0
report() { echo "$1"; echo "$2"; fail=1; }
bad=$(grep -rnE '#include *[<"]ui/app/' src | grep -v '^src/ui/app/' || true)
[ -z "$bad" ] || report "Un fichier hors de src/ui/app/ inclut un en-tête de la fenêtre principale :" "$bad"
bad=$(grep -rnE '#include *[<"](ui/|secrets/)' src/ui/platform | grep -vE '#include *[<"]ui/platform/' || true)
[ -z "$bad" ] || report "src/ui/platform/ inclut autre chose que le cœur :" "$bad"
allowed="platform"
for sub in "${order[@]}"; do
  extra=""
  [ "$sub" = sync ] && extra="|secrets"
  bad=$(grep -rnE '#include *[<"](ui/[a-z_]+|secrets)/' "src/ui/$sub" 2>/dev/null         | grep -vE "#include *[<\"](ui/($sub|$allowed)$extra)/" || true)
  [ -z "$bad" ] || report "src/ui/$sub/ inclut un sous-système qui n'est pas au-dessous de lui ($allowed) :" "$bad"
  allowed="$allowed|$sub"
done
for dir in src/ui/*/; do
  sub=$(basename "$dir")
  case " app platform ${order[*]} " in
    *" $sub "*) ;;
    *) report "src/ui/$sub/ n'a pas de place dans l'ordre des sous-systèmes (scripts/check-layers.sh) :" "$dir" ;;
  esac
done
# The file primitives (src/core/files/) are the core's lowest floor: they
# include nothing of the core but errors.h and each other.
bad=$(grep -rnE '#include *"core/' src/core/files | grep -vE '#include *"core/(errors\.h|files/)' || true)
[ -z "$bad" ] || report "src/core/files/ inclut un autre étage du cœur :" "$bad"
# Above them the book and the notes, side by side: neither includes the
# other, nor the floors above (editing, contacts, sync).
bad=$(grep -rnE '#include *"core/(notes|editing|interchange|sync)/' src/core/phonebook || true)
[ -z "$bad" ] || report "src/core/phonebook/ inclut un étage qui n'est pas au-dessous de lui :" "$bad"
bad=$(grep -rnE '#include *"core/(phonebook|editing|interchange|sync)/' src/core/notes || true)
[ -z "$bad" ] || report "src/core/notes/ inclut un étage qui n'est pas au-dessous de lui :" "$bad"
# The contacts, the editing commands and the synchronisation sit on top:
# the contacts include neither of the others, the editing commands nothing
# of the contacts or the synchronisation; the other subsystems of the core
# (output, calendar, dialer) nothing of the three.
bad=$(grep -rnE '#include *"core/(editing|sync)/' src/core/interchange || true)
[ -z "$bad" ] || report "src/core/interchange/ inclut un étage qui n'est pas au-dessous de lui :" "$bad"
bad=$(grep -rnE '#include *"core/(interchange|sync)/' src/core/editing || true)
[ -z "$bad" ] || report "src/core/editing/ inclut un étage qui n'est pas au-dessous de lui :" "$bad"
bad=$(grep -rnE '#include *"core/(editing|interchange|sync)/' src/core/output src/core/calendar src/core/dialer || true)
[ -z "$bad" ] || report "Un sous-système du cœur inclut les contacts, l'édition ou la synchronisation :" "$bad"
# Qt Network is the synchronisation's alone.
bad=$(grep -rnE '#include *<(QtNetwork/|QNetwork|QSsl|QHostAddress|QTcp|QUdp)' src/core | grep -v '^src/core/sync/' || true)
[ -z "$bad" ] || report "Qt Network hors de src/core/sync/ :" "$bad"
# TMainForm's own members are named in PascalCase, as the window's design;
# only Qt's overrides and book() keep Qt's names.
bad=$(awk '/^class TMainForm/,/^};/' src/ui/app/dial.h \
      | grep -nE '^ +([A-Za-z_:<>,]+[ *&]+)+[a-z][A-Za-z0-9_]*\(' \
      | grep -vE '\boverride\b|[ *&]book\(' || true)
[ -z "$bad" ] || report "Un membre de TMainForm (src/ui/app/dial.h) n'est pas nommé comme les autres (PascalCase) :" "$bad"
[ "$fail" -eq 0 ] || exit 1
echo "Couches : le cœur n'inclut rien de l'interface ; les sous-systèmes de la fenêtre respectent leur ordre."
