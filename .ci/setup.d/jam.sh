#!/usr/bin/env bash
# Installs the JAM reader fidonet-jam from npm into tests/js/node_modules for
# the interoperability tests. Does nothing when it is already there.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
dir="$top/tests/js"
if [ -f "$dir/node_modules/fidonet-jam/package.json" ]; then
  exit 0
fi
if ! command -v npm >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends npm
fi
npm install --prefix "$dir" --no-save --no-audit --no-fund --loglevel=error fidonet-jam
