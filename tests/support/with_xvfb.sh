#!/usr/bin/env bash
# Runs a program under a private X server on the xcb platform. Exits 77 (skipped) when xvfb-run
# is not installed.
set -euo pipefail
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "xvfb-run is not installed; skipping"
  exit 77
fi
export QT_QPA_PLATFORM=xcb
exec xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" "$@"
