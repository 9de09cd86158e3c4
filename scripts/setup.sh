#!/usr/bin/env bash
# Installs what the build and the tests need, skipping what is already there,
# then builds the front end and the host. Run as root on Debian 12.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config
  libsqlite3-dev libsimdjson-dev
  googletest libgtest-dev libbenchmark-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev
  libsodium-dev libcurl4-openssl-dev minisign openssl
  chromium fonts-liberation
  xvfb xauth webkit2gtk-driver sqlite3
  librsvg2-bin icnsutils imagemagick x11-utils
  desktop-file-utils appstream xdg-utils shared-mime-info libglib2.0-bin dpkg-dev file xdotool
  syncthing
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
command -v node >/dev/null || missing+=(nodejs npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

node_major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$node_major" -lt 20 ]; then
  echo "Node.js 20 or newer is needed to build the front end (found $(node --version))" >&2
  exit 1
fi

# The front end: dependencies from the lock file, then the production build.
if [ ! -d web/node_modules ] || [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then
  (cd web && npm ci --no-audit --no-fund)
fi
(cd web && npm run build --silent)

build_type="${SKEVO_BUILD_TYPE:-RelWithDebInfo}"
cmake -S . -B build -DCMAKE_BUILD_TYPE="$build_type" >/dev/null
cmake --build build -j "$(nproc)"
