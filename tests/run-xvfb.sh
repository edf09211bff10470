#!/usr/bin/env bash
# Runs one test program in a private X server. Used for what needs real X11.
set -eu
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" env -u QT_QPA_PLATFORM QT_QPA_PLATFORM=xcb LC_ALL=fr_FR.UTF-8 "$@"
