#!/usr/bin/env bash
# Installs what building, running and testing Tandrel needs on Debian 12. Quick when all is there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # build
  cmake ninja-build g++ pkg-config python3
  libasio-dev nlohmann-json3-dev libfmt-dev libbrotli-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libglib2.0-dev libx11-dev libxtst-dev
  libcurl4-openssl-dev libsodium-dev libssl-dev libarchive-dev librsvg2-bin
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xcompmgr x11-utils xdotool xclip webkit2gtk-driver python3-zeroconf minisign openssl iproute2
  chromium
  # redrawing the controller picture (tools/draw_controller.py)
  librsvg2-bin
  dbus-daemon python3-dbusmock python3-gi
  clang-16 libclang-rt-16-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
done

# Node.js (with npm) may come from another source than Debian's own package: ask for the commands.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The web interface's own packages, exactly as its lock file names them; installed again whenever
# the lock file changes.
if [ -f ui/package-lock.json ]; then
  stamp=ui/node_modules/.lock-sha256
  want=$(sha256sum ui/package-lock.json | cut -d' ' -f1)
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
    (cd ui && npm ci --no-audit --no-fund)
    echo "$want" > "$stamp"
  fi
fi
