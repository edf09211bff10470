#!/usr/bin/env bash
# Fails when a test that CI must run did not run whole: absent from ctest's
# JUnit report, failed, or skipped (a missing server, printer, tool or right
# is a fault of the CI machine, not a pass).
# Usage: check-required-tests.sh JUNIT.xml TEST...
set -euo pipefail
junit=${1:?JUnit report of ctest (--output-junit)}
shift
[ -f "$junit" ] || { echo "Rapport de tests introuvable : $junit" >&2; exit 1; }
python3 - "$junit" "$@" <<'PY'
import sys, xml.etree.ElementTree as ET
cases = {c.get("name"): c for c in ET.parse(sys.argv[1]).getroot().iter("testcase")}
bad = []
for name in sys.argv[2:]:
    c = cases.get(name)
    if c is None:
        bad.append(f"{name} : absent")
    elif c.find("skipped") is not None or c.get("status") != "run":
        why = c.find("skipped")
        out = c.findtext("system-out") or ""
        skips = [l.strip() for l in out.splitlines() if l.startswith("SKIP") or l.startswith("SKIP:")]
        bad.append(f"{name} : {c.get('status')}" + ("".join(f"\n    {s}" for s in skips[:8])))
if bad:
    print("Tests que la CI doit faire tourner en entier, sautés ou absents :")
    print("\n".join("  " + b for b in bad))
    sys.exit(1)
print(f"Tests exigés : les {len(sys.argv) - 2} ont tourné en entier.")
PY
