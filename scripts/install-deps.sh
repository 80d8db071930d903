#!/usr/bin/env bash
# Installs the Debian packages and npm modules the build and the tests need.
# Safe to run again: apt-get and npm ci skip what is already in place.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config ccache git
  nlohmann-json3-dev libyaml-dev libzip-dev zipcmp zipmerge ziptool
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  libssl-dev libcurl4-openssl-dev libicu-dev libpcre2-dev libsimdjson-dev
  libglib2.0-dev libsecret-1-dev libcpp-httplib-dev libboost-dev zlib1g-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev
  chromium curl dbus gnome-keyring
  xvfb xauth fonts-wqy-microhei fonts-noto-color-emoji shared-mime-info desktop-file-utils
  universal-ctags ripgrep python3
  clang libclang-rt-14-dev llvm-14
  maven libmaven-dependency-plugin-java junit4 libhttpclient-java default-jdk-headless
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
command -v node >/dev/null 2>&1 || missing+=(nodejs npm)

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  echo "Installing: ${missing[*]}"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ ! -d web/node_modules ] || [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then
  (cd web && npm ci --no-audit --no-fund)
fi

# MCP servers that the back-end tests start as child processes.
if [ ! -d tests/mcp/node_modules ] || [ tests/mcp/package-lock.json -nt tests/mcp/node_modules/.package-lock.json ]; then
  (cd tests/mcp && npm ci --no-audit --no-fund)
fi
