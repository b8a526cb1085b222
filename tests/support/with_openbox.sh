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
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null; wait "$wm" 2>/dev/null' EXIT
# openbox names its check window on the root once it manages the screen (bounded: 10 s).
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
  echo "openbox did not start"
  exit 1
fi
"$@"
