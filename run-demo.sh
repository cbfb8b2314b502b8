#!/usr/bin/env bash
# Builds the programs, writes a fresh demo system directory into
# build/demo-system (configuration, empty area and node files, the mail
# directories), copies the demo mail of demo/inbound/ into its inbound
# directory, runs "morvox toss" on it with MORVO pointed at it, and shows
# the log.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
cd "$top"
bash scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs" --target morvox morvo-mksystem

system="$top/build/demo-system"
rm -rf "$system"
# Paths in the demo configuration are relative to the system directory.
build/bin/morvo-mksystem "$system"
if compgen -G "demo/inbound/*" >/dev/null; then
  cp demo/inbound/* "$system/inbound/"
fi

echo
echo "== morvox toss (MORVO=$system)"
status=0
(cd "$system" && MORVO="$system" "$top/build/bin/morvox" toss) || status=$?
echo
echo "== errorlevel: $status"
echo "== $system/MORVO.LOG"
cat "$system/MORVO.LOG"
exit "$status"
