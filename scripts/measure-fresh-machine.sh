#!/usr/bin/env bash
# Measures the first command's part before Tavik starts (scripts/install-and-
# build.sh: what apt installs, npm ci, the program's build) on a machine with
# none of the packages: a Debian 12 chroot made by debootstrap (minbase), as
# root. Prints the packages installed and the seconds of each part.
#   scripts/measure-fresh-machine.sh [REV] [BASE]
# REV is the commit whose tree is tried (HEAD); BASE a debootstrap folder
# made before (debootstrap --variant=minbase bookworm BASE), copied so that
# it stays fresh, or made anew when not given. The chroot's /proc, /sys and
# /dev are unmounted and the copy removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ $(id -u) -eq 0 ]] || { echo "debootstrap and chroot need root" >&2; exit 1; }
rev=$(git rev-parse "${1:-HEAD}^{commit}")
base=${2:-}
work=$(mktemp -d /var/tmp/tavik-fresh.XXXXXX)
root=$work/root
mounted=()
cleanup() {
  set +e
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}"; done
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT

if [[ -n $base ]]; then
  cp -a "$base" "$root"
else
  debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian >"$work/debootstrap.log"
fi
# The updates and security suites, as an installed Debian 12 has them.
rm -f "$root/etc/apt/sources.list"
cat >"$root/etc/apt/sources.list.d/debian.sources" <<'EOF'
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
cp /etc/resolv.conf "$root/etc/resolv.conf"
# Where this machine reaches the registries through a proxy of its own
# authority, node is shown that authority as here (NODE_EXTRA_CA_CERTS).
extra_ca=()
if [[ -n ${NODE_EXTRA_CA_CERTS:-} && -f $NODE_EXTRA_CA_CERTS ]]; then
  cp "$NODE_EXTRA_CA_CERTS" "$root/root/registry-ca.crt"
  extra_ca=(NODE_EXTRA_CA_CERTS=/root/registry-ca.crt)
fi
for fs in proc sys dev; do
  mount --rbind "/$fs" "$root/$fs"
  mount --make-rslave "$root/$fs"
  mounted+=("$root/$fs")
done

mkdir -p "$root/root/tavik"
git archive "$rev" | tar -x -C "$root/root/tavik"
before=$(chroot "$root" dpkg-query -W -f='${Status}\n' | grep -c 'install ok installed')

# Each line the command prints, with the seconds since its start.
start=$(date +%s.%N)
set +e
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  LANG=C.UTF-8 TAVIK_BUILD_JOBS="${TAVIK_BUILD_JOBS:-$(nproc)}" "${extra_ca[@]}" \
  /bin/bash -c 'cd /root/tavik && scripts/install-and-build.sh' 2>&1 |
  while IFS= read -r line; do awk -v now="$(date +%s.%N)" -v start="$start" -v line="$line" \
    'BEGIN { printf "%7.1f s  %s\n", now - start, line }'; done |
  tee "$work/printed"
code=${PIPESTATUS[0]}
set -e
end=$(date +%s.%N)
after=$(chroot "$root" dpkg-query -W -f='${Status}\n' | grep -c 'install ok installed')

echo "== commit $rev; load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "exit code: $code"
echo "packages: $before before, $after after: $((after - before)) installed"
awk -v total="$(awk -v a="$end" -v b="$start" 'BEGIN { print a - b }')" '
  /installing: / && !apt { apt = $1 }
  /installing the npm packages/ { npm = $1 }
  /building Tavik/ { build = $1 }
  END {
    # A part that never began ends where the run did.
    if (!build) build = total
    if (!npm) npm = build
    printf "apt: %.0f s, npm: %.0f s, build: %.0f s, total: %.0f s\n", npm - apt, build - npm, total - build, total
  }' "$work/printed"
if ((code)); then
  echo "== end of the chroot's setup log"
  tail -n 40 "$root/root/tavik/build/setup.log" 2>/dev/null
fi
exit "$code"
