#!/usr/bin/env bash
# Fails when a source file includes a project header its folder may not
# include. The rules are the README's layout table: the first column names
# the folders, the last the folders they may include besides their own
# ("(not checked)" exempts a row). A file belongs to the longest folder of
# the table that holds it; a file in no folder of the table, and an include
# without a folder (`#include "x.h"`), fail too. Angle-bracket includes
# are the platform check's business.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
readme=${MORVO_LAYOUT_README:-README.md}

# One line per folder of the table: "<folder> <allowed folder>..." or
# "<folder> -" for an exempt one.
rules=$(awk '
  /^## Layout/ { inside = 1; next }
  inside && /^## / { inside = 0 }
  inside && /^\|/ && !/^\|[- |]*\|$/ {
    n = split($0, cell, "|")
    folders = cell[2]; allowed = cell[n - 1]
    if (folders !~ /`/) next  # the header row
    exempt = (allowed ~ /\(not checked\)/)
    list = ""
    while (match(allowed, /`[^`]*`/)) {
      list = list " " substr(allowed, RSTART + 1, RLENGTH - 2)
      allowed = substr(allowed, RSTART + RLENGTH)
    }
    while (match(folders, /`[^`]*\/`/)) {
      print substr(folders, RSTART + 1, RLENGTH - 2) (exempt ? " -" : list)
      folders = substr(folders, RSTART + RLENGTH)
    }
  }' "$readme")
if [ -z "$rules" ]; then
  echo "No layout table found in $readme" >&2
  exit 1
fi

found=$(git ls-files --cached --others --exclude-standard -- '*.cc' '*.h' '*.cpp' '*.hpp' \
  | while read -r f; do [ -f "$f" ] && printf '%s\n' "$f"; done \
  | xargs -r -d '\n' awk -v rules="$rules" '
    BEGIN {
      n = split(rules, line, "\n")
      for (i = 1; i <= n; ++i) {
        k = split(line[i], word, " ")
        folder[i] = word[1]; allowed[i] = ""
        for (j = 2; j <= k; ++j) allowed[i] = allowed[i] " " word[j]
      }
      count = n
    }
    # The row of `path`: the longest folder holding it, or 0.
    function row(path,   i, best, len) {
      best = 0; len = 0
      for (i = 1; i <= count; ++i)
        if (index(path, folder[i]) == 1 && length(folder[i]) > len) {
          best = i; len = length(folder[i])
        }
      return best
    }
    function may(r, target,   k, j, word) {
      if (index(target, folder[r]) == 1) return 1
      k = split(allowed[r], word, " ")
      for (j = 1; j <= k; ++j)
        if (index(target, word[j]) == 1) return 1
      return 0
    }
    FNR == 1 {
      r = row(FILENAME)
      if (r == 0) print FILENAME ": in no folder of the layout table"
    }
    r > 0 && allowed[r] != " -" && /^[ \t]*#[ \t]*include[ \t]*"/ {
      target = $0
      sub(/^[^"]*"/, "", target); sub(/".*$/, "", target)
      if (target !~ /\//) print FILENAME ":" FNR ": includes \"" target "\" without its folder"
      else if (!may(r, target)) print FILENAME ":" FNR ": " folder[r] " may not include " target
    }' || true)
if [ -n "$found" ]; then
  echo "Includes against the direction of the README's layout table:" >&2
  printf '%s\n' "$found" >&2
  exit 1
fi
