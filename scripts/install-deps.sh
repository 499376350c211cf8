#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, test and run Tavik:
# the Debian packages listed in scripts/packages/*.txt and the npm packages of
# package-lock.json. Safe to run again; it does nothing when all is there.
#   scripts/install-deps.sh [--program]
# --program installs only what the program needs to build and run and what
# scripts/try.sh runs beside it: every list but those whose first line starts
# with "# Tests only", and the npm dependencies but the devDependencies (the
# page tests' browser driver). Without it, everything: scripts/test.sh.
# With TAVIK_QUIET_LOG set, apt's and npm's own output goes to that file and
# only what is installed is told. (The Windows build's Brotli source is
# fetched by that build: scripts/build.sh windows.)
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/quietly.sh

program_only=0
case "${1:-}" in
  --program) program_only=1 ;;
  "") ;;
  *) echo "usage: $0 [--program]" >&2; exit 2 ;;
esac

lists=()
for list in scripts/packages/*.txt; do
  if ((program_only)) && head -n 1 "$list" | grep -q '^# Tests only'; then continue; fi
  lists+=("$list")
done
mapfile -t packages < <(cat "${lists[@]}" | sed 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
apt_install() {
  echo "installing: $*"
  if [[ -z ${apt_updated:-} ]]; then
    quietly "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
    apt_updated=1
  fi
  quietly "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "$@"
}
if ((${#missing[@]})); then
  apt_install "${missing[@]}"
fi
# Debian's nodejs comes without npm, which is a package of its own there; a
# nodejs that brings its own npm (as NodeSource's does) conflicts with that
# package, so it is not listed.
if ! command -v npm >/dev/null; then
  apt_install npm
fi

# npm ci again only when the lockfile changed since the last install, or when
# everything is wanted and the last install left the devDependencies out. The
# stamp is the lockfile followed by a line that says which install it was.
if [[ -f package-lock.json ]]; then
  stamp=node_modules/.tavik-installed-lock.json
  have=
  # A stamp of the lockfile alone is an older install of everything.
  cmp -s package-lock.json "$stamp" && have=all
  for kind in all program; do
    if cmp -s <(cat package-lock.json; echo "tavik-installed: $kind") "$stamp"; then have=$kind; fi
  done
  want=all
  ((program_only)) && want=program
  if [[ -z $have || ($want == all && $have == program) ]]; then
    omit=()
    if [[ $want == program ]]; then
      omit=(--omit=dev)
      echo "installing the npm packages of package-lock.json that the program's build uses"
    else
      echo "installing the npm packages of package-lock.json"
    fi
    quietly npm ci "${omit[@]}" --no-audit --no-fund --no-progress --loglevel=error
    { cat package-lock.json; echo "tavik-installed: $want"; } >"$stamp"
  fi
fi
