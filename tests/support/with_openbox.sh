#!/usr/bin/env bash
# Runs a program under openbox in the X server of $DISPLAY (with_xvfb.sh starts one): a desktop
# with a window manager and no compositing manager. Exits 77 (skipped) without openbox or xprop;
# the window manager ends with the program, whose exit code this script returns.
set -uo pipefail
for tool in openbox xprop; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is not installed; skipping"
    exit 77
  fi
done
log="$(mktemp)"
wm=""
trap 'kill "$wm" 2>/dev/null; wait "$wm" 2>/dev/null; rm -f "$log"' EXIT
managing() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
# openbox names its check window on the root once it manages the screen. The wait ends when it
# does, or when openbox ends (it is started once more then); on a loaded machine a start may
# take long, so the bound (60 s) is only against a hang.
for attempt in 1 2; do
  openbox --sm-disable >"$log" 2>&1 &
  wm=$!
  for _ in $(seq 600); do
    managing && break
    kill -0 "$wm" 2>/dev/null || break
    sleep 0.1
  done
  managing && break
  kill "$wm" 2>/dev/null
  wait "$wm" 2>/dev/null
done
if ! managing; then
  echo "openbox did not start: $(tr '\n' ' ' <"$log")"
  exit 1
fi
"$@"
