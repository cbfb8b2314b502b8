#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian machine: the
# Debian packages listed in .ci/packages.d/*.txt (one a line, '#' comments),
# then every .ci/setup.d/*.sh (npm packages and the like). Packages already
# installed are skipped, so a second run costs nothing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mapfile -t wanted < <(cat "$top"/.ci/packages.d/*.txt | sed -e 's/#.*//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u)
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
for s in "$top"/.ci/setup.d/*.sh; do
  [ -e "$s" ] || continue
  bash "$s"
done
