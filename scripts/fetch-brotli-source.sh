#!/usr/bin/env bash
# The Windows build's Brotli decoder is compiled from Debian's own source
# package (Debian has no mingw build of it). Fetched once into
# build/deps/brotli through a private apt configuration, so the system's
# sources stay as they are. apt checks the downloaded files against the
# archive's signed index (the .dsc's own maintainer signature needs a key
# this machine does not have).
set -euo pipefail
cd "$(dirname "$0")/.."
dest=build/deps/brotli
[[ -f $dest/c/dec/decode.c ]] && exit 0

work=build/deps/apt
rm -rf "$work" "$dest"
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/src"
# Only the main suite: the security archive does not serve its sources.
mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -1)
mirror=${mirror:-http://deb.debian.org/debian}
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bookworm main" >"$work/sources.list"
apt_opts=(-o "Dir::Etc::SourceList=$PWD/$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$PWD/$work/lists" -o "Dir::Cache=$PWD/$work/cache" -o APT::Sandbox::User=root)
apt-get "${apt_opts[@]}" -qq update
(cd "$work/src" && apt-get "${apt_opts[@]}" -qq source --download-only brotli=1.0.9-2)
(cd "$work/src" && dpkg-source --no-check -x brotli_1.0.9-2.dsc unpacked >/dev/null)
mv "$work/src/unpacked" "$dest"
rm -rf "$work"
echo "Brotli 1.0.9-2 sources in $dest"
