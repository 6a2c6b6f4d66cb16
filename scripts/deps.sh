#!/usr/bin/env bash
# Installs what Tandrel needs on Debian 12, for one or more purposes. Quick when all is there.
#
#   scripts/deps.sh [--print] [build|package|test|bench|fuzz|all ...]     (default: all)
#
#   build    compiling the program and its interface: what a rider's `make run` or `make install` needs
#   package  build, plus signing the update package
#   test     build, plus the tests' peers (Xvfb, WebDriver, Chromium, fake bluetoothd, ...)
#   bench    test, plus Google Benchmark
#   fuzz     build, plus clang for the libFuzzer targets
#
# --print lists the Debian packages of the purposes, one a line, and installs nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

build=(
  cmake ninja-build g++ pkg-config
  libasio-dev nlohmann-json3-dev libfmt-dev libbrotli-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libglib2.0-dev libx11-dev libxtst-dev
  libcurl4-openssl-dev libsodium-dev libssl-dev libarchive-dev
  # the icons, drawn from packaging/tandrel.svg (and the controller picture, tools/draw_controller.py)
  librsvg2-bin
)
package=(minisign python3)
test=(
  python3 libgtest-dev libgmock-dev
  xvfb xauth xcompmgr x11-utils xdotool xclip webkit2gtk-driver chromium
  python3-zeroconf minisign openssl iproute2
  dbus-daemon python3-dbusmock python3-gi
)
bench=(libbenchmark-dev)
fuzz=(clang-16 libclang-rt-16-dev)

print=0
if [ "${1:-}" = "--print" ]; then
  print=1
  shift
fi
[ $# -gt 0 ] || set -- all

packages=()
for purpose in "$@"; do
  case "$purpose" in
    build) packages+=("${build[@]}") ;;
    package) packages+=("${build[@]}" "${package[@]}") ;;
    test) packages+=("${build[@]}" "${test[@]}") ;;
    bench) packages+=("${build[@]}" "${test[@]}" "${bench[@]}") ;;
    fuzz) packages+=("${build[@]}" "${fuzz[@]}") ;;
    all) packages+=("${build[@]}" "${package[@]}" "${test[@]}" "${bench[@]}" "${fuzz[@]}") ;;
    *) echo "Unknown purpose: $purpose (build, package, test, bench, fuzz or all)" >&2; exit 2 ;;
  esac
done
# Node.js (with npm) builds the interface; it may come from another source than Debian's own
# package: ask for the commands.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | sort -u)

if [ "$print" -eq 1 ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
done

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
