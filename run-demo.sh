#!/usr/bin/env bash
# Builds the programs, writes a fresh demo system directory into
# build/demo-system (configuration, the mail directories), adds the demo
# areas and links and a sample inbound built at this moment by
# morvo-mkdemo (plus any mail placed in demo/inbound/), runs "morvox toss"
# on it with MORVO pointed at it, and shows the log, the Toss Summary and
# what landed in the message base, the outbound and the netmail directory.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
cd "$top"
bash scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs" --target morvox morvo-mksystem morvo-mkdemo

system="$top/build/demo-system"
rm -rf "$system"
# Paths in the demo configuration are relative to the system directory.
build/bin/morvo-mksystem "$system"
build/bin/morvo-mkdemo "$system"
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
if [ -f "$system/SUMMARY.LOG" ]; then
  echo "== $system/SUMMARY.LOG"
  cat "$system/SUMMARY.LOG"
fi
build/bin/morvo-mkdemo --show "$system"
exit "$status"
