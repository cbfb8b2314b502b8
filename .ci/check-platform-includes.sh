#!/usr/bin/env bash
# Fails when code outside platform/ reaches for POSIX headers, the terminal
# library, fopen or std::filesystem: every access by file name must go
# through the case-blind platform layer. Tests and test helpers are exempt.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
pattern='<unistd\.h>|<fcntl\.h>|<sys/|ncurses|\bfopen\(|std::filesystem|<filesystem>'
found=$(git ls-files --cached --others --exclude-standard -- '*.cc' '*.h' '*.cpp' '*.hpp' \
  | grep -v -E '^(platform|tests|testing)/' \
  | while read -r f; do [ -f "$f" ] && printf '%s\n' "$f"; done \
  | xargs -r -d '\n' grep -n -E "$pattern" -- || true)
if [ -n "$found" ]; then
  echo "Platform services used outside platform/ (go through platform/dos_*.h):" >&2
  printf '%s\n' "$found" >&2
  exit 1
fi
