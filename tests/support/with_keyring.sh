#!/usr/bin/env bash
# Runs a test binary inside a private session bus with an unlocked keyring, so the credential store
# meets a real Secret Service. Exits 77 (skipped) when that cannot be started here.
set -u
if ! command -v dbus-run-session >/dev/null || ! command -v gnome-keyring-daemon >/dev/null; then
  echo "skipped: dbus-run-session or gnome-keyring-daemon is not installed"
  exit 77
fi
export PELKO_SECRET_SERVICE_TEST=1
exec dbus-run-session -- bash -c '
  # A throw-away keyring: never the user'"'"'s own, removed afterwards.
  scratch="$(mktemp -d)"
  trap "rm -rf \"\$scratch\"" EXIT
  export XDG_DATA_HOME="$scratch/data"
  export XDG_RUNTIME_DIR="$scratch/run"  # keeps the daemon'"'"'s control socket away from a real session
  mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR" 2>/dev/null || true
  eval "$(printf "\n" | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
  eval "$(gnome-keyring-daemon --start --components=secrets 2>/dev/null)" || true
  if ! dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.ListNames 2>/dev/null \
       | grep -q org.freedesktop.secrets; then
    echo "skipped: no Secret Service on the session bus"
    exit 77
  fi
  "$@"
' bash "$@"
