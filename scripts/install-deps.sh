#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, test and run Tavik:
# the Debian packages listed in scripts/packages/*.txt and the npm packages of
# package-lock.json. Safe to run again; it does nothing when all is there.
set -euo pipefail
cd "$(dirname "$0")/.."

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
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm ci again only when the lockfile changed since the last install.
if [[ -f package-lock.json ]]; then
  stamp=node_modules/.tavik-installed-lock.json
  if ! cmp -s package-lock.json "$stamp"; then
    npm ci --no-audit --no-fund
    cp package-lock.json "$stamp"
  fi
fi

# The Windows build's Brotli decoder source (Debian's source package).
scripts/fetch-brotli-source.sh
