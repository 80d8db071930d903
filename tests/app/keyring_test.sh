#!/usr/bin/env bash
# The AI API key goes to a reachable Secret Service keyring and never into
# settings.json; get_settings still answers it. Runs a private session bus and
# keyring daemon; skipped (77) where they are not installed.
set -euo pipefail
bin="$1"
command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null || exit 77

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/run"
mkdir -m 700 "$tmp/run"
export ONDRIX="$bin"

dbus-run-session -- bash -euo pipefail -c '
  echo -n unlock | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  daemon=$!
  trap "kill $daemon 2>/dev/null || true" EXIT
  for _ in $(seq 50); do
    "$ONDRIX" call get_settings >/dev/null 2>&1 && break
    sleep 0.1
  done
  sleep 0.5
  file="$XDG_CONFIG_HOME/com.ondrix.app/settings.json"

  "$ONDRIX" call save_settings "{\"settings\":{\"ai_api_key\":\"sk-in-keyring\"}}" >/dev/null
  grep -q "\"ai_api_key\": \"\"" "$file" || { echo "settings.json holds the key"; exit 1; }
  ! grep -rq "sk-in-keyring" "$XDG_CONFIG_HOME" || { echo "key found on disk"; exit 1; }
  "$ONDRIX" call get_settings | grep -q "\"ai_api_key\":\"sk-in-keyring\"" || { echo "key not answered"; exit 1; }

  "$ONDRIX" call save_settings "{\"settings\":{\"ai_api_key\":\"\"}}" >/dev/null
  "$ONDRIX" call get_settings | grep -q "\"ai_api_key\":\"\"" || { echo "key not cleared"; exit 1; }
  echo "keyring: ok"
'
