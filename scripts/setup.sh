#!/usr/bin/env bash
# Installs what the build, the program and the tests need on a fresh Debian 12 machine.
# Idempotent and quiet: packages already present are left alone.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

sudo_cmd=()
[ "$(id -u)" = 0 ] || sudo_cmd=(sudo)

mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$here/packages.txt" | grep -v '^$')
missing=()
for p in "${wanted[@]}"; do
  case "$p" in
    # A machine may carry its own Node.js build; only fall back to Debian's when there is none.
    nodejs) command -v node >/dev/null 2>&1 && continue ;;
    npm) command -v npm >/dev/null 2>&1 && continue ;;
  esac
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${#missing[@]} packages: ${missing[*]}"
  # Server packages must not start their system-wide daemons: the tests start their own on 127.0.0.1.
  policy=/usr/sbin/policy-rc.d
  made_policy=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee "$policy" >/dev/null
    "${sudo_cmd[@]}" chmod +x "$policy"
    made_policy=1
  fi
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  [ "$made_policy" = 1 ] && "${sudo_cmd[@]}" rm -f "$policy"
fi

# ProFTPD's SFTP module names rsa-sha2 late, which a login test needs; its package conflicts with
# vsftpd's, so its files are unpacked for the tests (tests/support/sshd_server) and never installed.
peers=/var/cache/zav-test-peers
if [ ! -x "$peers/proftpd/usr/sbin/proftpd" ]; then
  debs=$(mktemp -d)
  chmod 0777 "$debs"  # apt fetches as its own user
  (cd "$debs" && "${sudo_cmd[@]}" apt-get download -qq proftpd-core proftpd-mod-crypto)
  "${sudo_cmd[@]}" rm -rf "$peers/proftpd.part"
  "${sudo_cmd[@]}" mkdir -p "$peers/proftpd.part"
  for deb in "$debs"/*.deb; do "${sudo_cmd[@]}" dpkg-deb -x "$deb" "$peers/proftpd.part"; done
  "${sudo_cmd[@]}" mv "$peers/proftpd.part" "$peers/proftpd"
  "${sudo_cmd[@]}" rm -rf "$debs"
fi

# The page's packages, and the npm servers the tests start (s3rver).
for npm_dir in "$root/ui" "$root/tests/s3/s3rver"; do
  [ -f "$npm_dir/package-lock.json" ] || continue
  stamp="$npm_dir/node_modules/.zav-lock-stamp"
  if [ ! -f "$stamp" ] || ! cmp -s "$npm_dir/package-lock.json" "$stamp"; then
    (cd "$npm_dir" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$npm_dir/package-lock.json" "$stamp"
  fi
done
