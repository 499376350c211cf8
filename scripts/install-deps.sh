#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, test and run Tavik:
# the Debian packages listed in scripts/packages/*.txt and the npm packages of
# package-lock.json. Safe to run again; it does nothing when all is there.
# With TAVIK_QUIET_LOG set, apt's and npm's own output goes to that file and
# only what is installed is told. (The Windows build's Brotli source is
# fetched by that build: scripts/build.sh windows.)
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/quietly.sh

mapfile -t packages < <(cat scripts/packages/*.txt | sed 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  quietly "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
  quietly "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm ci again only when the lockfile changed since the last install.
if [[ -f package-lock.json ]]; then
  stamp=node_modules/.tavik-installed-lock.json
  if ! cmp -s package-lock.json "$stamp"; then
    echo "installing the npm packages of package-lock.json"
    quietly npm ci --no-audit --no-fund --no-progress --loglevel=error
    cp package-lock.json "$stamp"
  fi
fi
