#!/usr/bin/env bash
# Runs a program under a private X server on the xcb platform. Exits 77 (skipped) when Xvfb is not
# installed. The server picks its own free display and names it (-displayfd), so runs started side
# by side never race for one; it ends with the program, whose exit code this script returns.
# PELKO_XVFB_SCREEN sets the screen (default 1920x1200x24).
set -uo pipefail
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "Xvfb is not installed; skipping"
  exit 77
fi
scratch="$(mktemp -d)"
Xvfb -displayfd 3 -screen 0 "${PELKO_XVFB_SCREEN:-1920x1200x24}" -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
server=$!
cleanup() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
# The display number arrives once the server listens (bounded: 30 s).
for _ in $(seq 300); do
  [ -s "$scratch/display" ] && break
  if ! kill -0 "$server" 2>/dev/null; then
    echo "Xvfb failed to start:"
    cat "$scratch/xvfb.log"
    exit 1
  fi
  sleep 0.1
done
if [ ! -s "$scratch/display" ]; then
  echo "Xvfb named no display within 30 s"
  exit 1
fi
export DISPLAY=":$(head -n 1 "$scratch/display" | tr -d '[:space:]')"
export QT_QPA_PLATFORM=xcb
# A signal to this script reaches the program; its end ends the server.
"$@" &
child=$!
trap 'kill -TERM "$child" 2>/dev/null' TERM INT
wait "$child"
rc=$?
# A wait cut short by a trapped signal: wait again for the program's own end.
while kill -0 "$child" 2>/dev/null; do
  wait "$child"
  rc=$?
done
exit "$rc"
