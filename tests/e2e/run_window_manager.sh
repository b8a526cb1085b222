#!/usr/bin/env bash
# The real program under a real window manager (openbox), end to end, on a 1366x768 laptop screen
# and a 1920x1080 one. For each screen, in fresh data and configuration folders:
#   1. a first start: the frame lies inside the screen with its title bar on it, the minimum width
#      the program gives the window manager is at most 1366 px; the driver library (preloaded)
#      opens a floating panel from a launcher chip; before any other click the floating panel
#      stands above the main window, read a few times (e2e_wm_<screen>_first_shown.png); then the
#      driver clicks the main window's status bar; the floating panel is still above the main
#      window (and transient for it); the screen
#      is grabbed into e2e_wm_<screen>_first.png in the build folder; then the floating panel is
#      moved over the middle of the main window and the status bar's Settings button pressed: the
#      dialog stands above the floating panel (and the panel above the main window), grabbed into
#      e2e_wm_<screen>_first_settings.png; a message box of the dialog (Delete ALL sessions with
#      nothing to delete) stands above both, e2e_wm_<screen>_first_box.png; with both closed the
#      floating panel is above the main window again; the window is closed as a window manager
#      closes it;
#   2. a restart on the same folders, the floating panel restored from the saved layout: the frame
#      comes back where it was with the client size it had, the same checks hold (the first of
#      them with no click at all since the start: a restored panel must not lie below the main
#      window until the user clicks it), the screens go to e2e_wm_<screen>_restart*.png.
# Each start runs under its own X server (with_xvfb.sh, the screen size given) inside a private
# keyring (with_keyring.sh) and under openbox (with_openbox.sh), the sample's address on a closed
# loopback port.
#
# Usage: run_window_manager.sh <pelko> <driver library> <build folder>. Exit 0 passed, 1 failed,
# 77 skipped (no X server, keyring, window manager or X tools here).
# PELKO_E2E_RUNTIME, when set, names a sanitizer runtime the program needs loaded before the driver.
# Inside the X server the script runs itself as: run_window_manager.sh --session <pelko> <driver>
# <folder of the run> <data> <config> <port>.
set -u

support="$(cd "$(dirname "${BASH_SOURCE[0]}")/../support" && pwd)"

if [ "${1:-}" = "--session" ]; then
  # ---- one start under the window manager, inside the X server
  pelko="$2"
  driver="$3"
  run="$4"
  data="$5"
  config="$6"
  port="$7"
  env TL_PELKO_DATA_DIR="$data" TL_PELKO_CONFIG_DIR="$config" \
    TL_PELKO_SAMPLE_URL="http://127.0.0.1:$port/Pelko_GEX_Historical_Data_Sample.db" \
    LD_PRELOAD="${PELKO_E2E_RUNTIME:+$PELKO_E2E_RUNTIME:}$driver" PELKO_E2E_MODE=wm PELKO_E2E_OUT="$run" \
    PELKO_E2E_TIMEOUT_S=150 "$pelko" >"$run/pelko.out" 2>&1 &
  program=$!
  # Waits for the driver's line "wm-$1 ..." and keeps it in $line; the session fails without it.
  wait_line() {
    local waited=0
    until grep -q "^wm-$1\( \|\$\)" "$run/pelko.out"; do
      if ! kill -0 "$program" 2>/dev/null || [ "$waited" -ge 1800 ]; then
        echo "FAILED: the driver never reported wm-$1"
        cat "$run/pelko.out"
        kill -TERM "$program" 2>/dev/null
        exit 1
      fi
      sleep 0.1
      waited=$((waited + 1))
    done
    line="$(grep "^wm-$1\( \|\$\)" "$run/pelko.out" | head -n 1)"
  }
  stacking_now() { xprop -root _NET_CLIENT_LIST_STACKING | sed -n 's/.*# *//p' | tr -d ','; }
  grab() { scrot -o "$1" >/dev/null 2>&1 || scrot "$1" >/dev/null 2>&1; }
  hex() { printf '0x%x' "$1"; }
  # Before the driver's click: the stacking a few times over a second, one line each.
  wait_line shown
  for _ in 1 2 3 4 5; do
    echo "stacking=$(stacking_now)"
    sleep 0.2
  done >"$run/shown.txt"
  grab "$run/shown.png"
  touch "$run/shown-now"
  wait_line ready
  main="$(sed -n 's/.* main=\([0-9]*\).*/\1/p' <<<"$line")"
  floating="$(sed -n 's/.* floating=\([0-9]*\).*/\1/p' <<<"$line")"
  {
    read -r sw sh < <(xwininfo -root | awk '/^  Width:/ { w = $2 } /^  Height:/ { h = $2 } END { print w, h }')
    read -r cx cy cw ch < <(xwininfo -id "$main" |
      awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 } /^  Width:/ { w = $2 } /^  Height:/ { h = $2 } END { print x, y, w, h }')
    read -r fl fr ft fb < <(xprop -id "$main" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ',')
    read -r minw minh < <(xprop -id "$main" WM_NORMAL_HINTS | sed -n 's/.*program specified minimum size: \([0-9]*\) by \([0-9]*\).*/\1 \2/p')
    stacking="$(xprop -root _NET_CLIENT_LIST_STACKING | sed -n 's/.*# *//p' | tr -d ',')"
    transient="$(xprop -id "$floating" WM_TRANSIENT_FOR | sed -n 's/.*window id # *//p')"
    states="$(xprop -id "$main" _NET_WM_STATE | sed -n 's/.*= *//p')"
    echo "screen=$sw $sh"
    echo "client=$cx $cy $cw $ch"
    echo "extents=${fl:-} ${fr:-} ${ft:-} ${fb:-}"
    echo "frame=$((cx - ${fl:-0})) $((cy - ${ft:-0})) $((cw + ${fl:-0} + ${fr:-0})) $((ch + ${ft:-0} + ${fb:-0}))"
    echo "minimum=${minw:-} ${minh:-}"
    echo "main=$(hex "$main") floating=$(hex "$floating")"
    echo "stacking=$stacking"
    echo "transient=$transient"
    echo "state=$states"
  } >"$run/windows.txt"
  grab "$run/screen.png"
  # Settings over the floating panel, then a message box of it, then both closed.
  touch "$run/settings-now"
  wait_line settings
  settings="$(sed -n 's/.* settings=\([0-9]*\).*/\1/p' <<<"$line")"
  { echo "dialog=$(hex "$settings")"; echo "stacking=$(stacking_now)"; } >"$run/settings.txt"
  grab "$run/settings.png"
  touch "$run/box-now"
  wait_line box
  box="$(sed -n 's/.* box=\([0-9]*\).*/\1/p' <<<"$line")"
  { echo "dialog=$(hex "$settings") $(hex "$box")"; echo "stacking=$(stacking_now)"; } >"$run/box.txt"
  grab "$run/box.png"
  touch "$run/dialogs-close-now"
  wait_line closed
  { echo "dialog="; echo "stacking=$(stacking_now)"; } >"$run/closed.txt"
  touch "$run/close-now"
  waited=0
  while kill -0 "$program" 2>/dev/null; do
    if [ "$waited" -ge 600 ]; then
      echo "FAILED: the program did not close"
      kill -KILL "$program" 2>/dev/null
      break
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  wait "$program"
  rc=$?
  echo "rc=$rc" >>"$run/windows.txt"
  exit 0
fi

pelko="$1"
driver="$2"
out="$3"
for tool in openbox xprop xwininfo scrot; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is not installed; skipping"
    exit 77
  fi
done

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# A loopback port nobody listens on: the sample download is refused at once.
port="$("$support/closed_loopback_port.sh")" || exit 1

field() { sed -n "s/^$2=//p" "$1"; }

# Checks one start's windows.txt; $1 the file, $2 what it was.
check_run() {
  local file="$1" what="$2"
  local sw sh fx fy fw fh ft minw minh main floating stacking transient rc
  read -r sw sh <<<"$(field "$file" screen)"
  read -r fx fy fw fh <<<"$(field "$file" frame)"
  read -r _ _ ft _ <<<"$(field "$file" extents)"
  read -r minw minh <<<"$(field "$file" minimum)"
  read -r main floating <<<"$(field "$file" main | sed 's/ floating=/ /')"
  stacking="$(field "$file" stacking)"
  transient="$(field "$file" transient)"
  rc="$(field "$file" rc)"
  [ "$rc" = 0 ] || fail "$what: the program ended with ${rc:-nothing}"
  if [ -z "$fx" ] || [ -z "$sw" ]; then
    fail "$what: no geometry read"
    return
  fi
  { [ "$fx" -ge 0 ] && [ "$fy" -ge 0 ] && [ $((fx + fw)) -le "$sw" ] && [ $((fy + fh)) -le "$sh" ]; } ||
    fail "$what: the frame $fw x $fh at $fx,$fy is not inside the $sw x $sh screen"
  [ "${ft:-0}" -gt 0 ] || fail "$what: the window has no title bar (top extent ${ft:-none})"
  [ -n "$minw" ] && [ "$minw" -le 1366 ] || fail "$what: the minimum width is ${minw:-unset}, over 1366"
  [ -n "$minh" ] && [ "$minh" -le 720 ] || fail "$what: the minimum height is ${minh:-unset}, over 720"
  # Bottom to top: the floating panel after the main window.
  local order
  order="$(tr ' ' '\n' <<<"$stacking" | grep -nx -e "$main" -e "$floating" | cut -d: -f2 | tr '\n' ' ')"
  [ "$order" = "$main $floating " ] || fail "$what: after the click the stacking is '$stacking' (main $main, floating $floating)"
  [ "$transient" = "$main" ] || fail "$what: the floating panel is transient for '${transient:-nothing}', not the main window $main"
  # Before any click of the driver's on the main window: every read has the floating panel above.
  if [ -f "$(dirname "$file")/shown.txt" ]; then
    while read -r stacking; do
      order="$(tr ' ' '\n' <<<"$stacking" | grep -nx -e "$main" -e "$floating" | cut -d: -f2 | tr '\n' ' ')"
      if [ "$order" != "$main $floating " ]; then
        fail "$what: before any click the stacking is '$stacking' (main $main, floating $floating)"
        break
      fi
    done < <(field "$(dirname "$file")/shown.txt" stacking)
  else
    fail "$what: nothing read of the windows before the click"
  fi
  # With a dialog open: bottom to top the main window, the floating panel, each dialog opened.
  local stage ids want
  for stage in settings box closed; do
    [ -f "$(dirname "$file")/$stage.txt" ] || { fail "$what: nothing read of the windows with $stage"; continue; }
    ids="$(field "$(dirname "$file")/$stage.txt" dialog)"
    stacking="$(field "$(dirname "$file")/$stage.txt" stacking)"
    want="$main $floating ${ids:+$ids }"
    order="$(tr ' ' '\n' <<<"$stacking" | grep -nx -e "$main" -e "$floating" ${ids:+$(printf -- ' -e %s' $ids)} |
      cut -d: -f2 | tr '\n' ' ')"
    [ "$order" = "$want" ] ||
      fail "$what, $stage: the stacking is '$stacking' (want bottom to top '$want')"
  done
}

for screen in 1366x768 1920x1080; do
  data="$scratch/$screen/data"
  config="$scratch/$screen/config"
  mkdir -p "$data" "$config"
  for start in first restart; do
    run="$scratch/$screen/$start"
    mkdir -p "$run"
    PELKO_XVFB_SCREEN="${screen}x24" "$support/with_keyring.sh" "$support/with_xvfb.sh" \
      "$support/with_openbox.sh" "$0" --session "$pelko" "$driver" "$run" "$data" "$config" "$port" >"$run/session.out" 2>&1
    rc=$?
    if [ "$rc" = 77 ]; then
      cat "$run/session.out"
      exit 77
    fi
    [ "$rc" = 0 ] || fail "$screen $start: the session ended with $rc: $(cat "$run/session.out")"
    [ -f "$run/screen.png" ] && cp "$run/screen.png" "$out/e2e_wm_${screen}_$start.png"
    for stage in shown settings box; do
      [ -f "$run/$stage.png" ] && cp "$run/$stage.png" "$out/e2e_wm_${screen}_${start}_$stage.png"
    done
    [ -f "$run/windows.txt" ] || { fail "$screen $start: nothing read of the windows"; continue; }
    echo "---- $screen $start"
    cat "$run/windows.txt"
    for stage in shown settings box closed; do
      [ -f "$run/$stage.txt" ] && sed "s/^/$stage: /" "$run/$stage.txt"
    done
    check_run "$run/windows.txt" "$screen $start"
  done
  # After the restart the frame is where it was and the client as large as it was.
  first="$(field "$scratch/$screen/first/windows.txt" frame)"
  again="$(field "$scratch/$screen/restart/windows.txt" frame)"
  [ -n "$first" ] && [ "$first" = "$again" ] || fail "$screen: the frame was '$first' at the close, '$again' after the restart"
  first="$(field "$scratch/$screen/first/windows.txt" client | cut -d' ' -f3-)"
  again="$(field "$scratch/$screen/restart/windows.txt" client | cut -d' ' -f3-)"
  [ -n "$first" ] && [ "$first" = "$again" ] || fail "$screen: the client was '$first' at the close, '$again' after the restart"
done

if [ "$failures" -gt 0 ]; then
  for f in "$scratch"/*/*/pelko.out; do
    echo "---- $f"
    tail -n 40 "$f"
  done
  exit 1
fi
echo "window manager end to end: every run passed; screen grabs e2e_wm_*.png in $out"
