#!/usr/bin/env bash
# Builds the update package from a configured build folder:
#   <out>/tandrel-<version>-linux-x86_64.tar.gz   the program, its desktop entry and icons
#   <out>/tandrel-<version>-linux-x86_64.tar.gz.minisig
#   <out>/latest.json                              the manifest the updater reads
# Usage: scripts/package.sh <build folder> <out folder>
# Environment: SIGNING_KEY (minisign secret key file, required), VERSION (default: the project's),
# RELEASE_URL (where the archive will be published; default the release server's folder for the
# version), NOTES (the manifest's notes).
set -euo pipefail
build=$(realpath "$1")
out=$(realpath -m "$2")
cd "$(dirname "$0")/.."

: "${SIGNING_KEY:?SIGNING_KEY must name the minisign secret key file}"
[ -f "$SIGNING_KEY" ] || { echo "No signing key at $SIGNING_KEY" >&2; exit 1; }
version=${VERSION:-$(sed -n 's/^project(tandrel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)}
platform=linux-x86_64
name="tandrel-$version-$platform"
release_url=${RELEASE_URL:-https://releases.tandrel.app/tandrel/releases/releases/download/v$version}
case "$release_url" in https://*) ;; *) echo "RELEASE_URL must be https" >&2; exit 1 ;; esac

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage/$name" >/dev/null
# The packaged entry names the program without a folder: the updater and `make install` write
# the full path of the installation they make.
cp packaging/tandrel.desktop "$stage/$name/share/applications/tandrel.desktop"

mkdir -p "$out"
archive="$out/$name.tar.gz"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 -C "$stage" -cf - "$name" | gzip -n > "$archive"
rm -f "$archive.minisig"
minisign -S -s "$SIGNING_KEY" -m "$archive" -t "$name.tar.gz" >/dev/null

/usr/bin/python3 - "$out/latest.json" "$version" "$platform" "$release_url/$name.tar.gz" "$archive.minisig" \
  "${NOTES:-}" <<'PY'
import base64, datetime, json, sys
path, version, platform, url, sig, notes = sys.argv[1:]
with open(sig, 'rb') as f:
    signature = base64.b64encode(f.read()).decode()
manifest = {
    'version': version,
    'notes': notes,
    'pub_date': datetime.datetime.now(datetime.timezone.utc).strftime('%Y-%m-%dT%H:%M:%SZ'),
    'platforms': {platform: {'url': url, 'signature': signature}},
}
with open(path + '.tmp', 'w') as f:
    json.dump(manifest, f, indent=2)
    f.write('\n')
import os
os.replace(path + '.tmp', path)
PY
echo "$archive"
