#!/usr/bin/env bash
# Fails when code outside platform/ reaches for the operating system: POSIX
# and terminal headers (in <> or ""), file streams, std::filesystem, the C
# library's calls by file name (fopen, rename, remove, tmpfile, system...)
# and POSIX calls (getpid, unlink, stat...). Every access by file name must
# go through the case-blind platform layer. Tests and test helpers are
# exempt. Every *.cc, *.h, *.cpp and *.hpp of the tree is checked, tracked
# by git or not (CMake compiles what its globs find), except in build trees
# (a directory holding CMakeCache.txt) and .git.
#   check-platform-includes.sh [ROOT]   (default: the checkout it lies in)
set -euo pipefail
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$top"

headers='unistd\.h|fcntl\.h|sys/[^>"]*|dirent\.h|termios\.h|spawn\.h|pthread\.h|poll\.h|dlfcn\.h|glob\.h|pwd\.h|grp\.h|ftw\.h|fnmatch\.h|utime\.h|sched\.h|syslog\.h|fstream|filesystem|experimental/filesystem|n?curses[^>"]*|term\.h'
posix='getpid|getppid|fork|vfork|execl|execlp|execle|execv|execvp|execve|posix_spawnp?|waitpid|kill|unlink|unlinkat|rmdir|mkdir|mkdtemp|mkstemp|mkostemp|chdir|getcwd|opendir|readdir|closedir|stat|lstat|fstat|statvfs|access|symlink|readlink|realpath|chmod|chown|ftruncate|truncate|fsync|fdatasync|syncfs|pread|pwrite|mmap|dup|dup2|pipe|isatty|ioctl|fcntl|sysconf|getrlimit|setrlimit|usleep|nanosleep|sigaction|signal|raise|open|openat|creat|lseek|renameat2?|linkat|link'
cfile='fopen|freopen|fdopen|tmpfile|tmpnam|popen|system|rename'
patterns=(
  # A forbidden header, spelled <...> or "...".
  "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($headers)[>\"]"
  # A POSIX call or a C library call by file name, bare, :: or std::
  # qualified (not a member or another namespace's).
  "(^|[^.>_[:alnum:]:])(::|std::)?($posix|$cfile)\\("
  # remove() of a file: one argument (std::remove of the algorithm has more).
  "(^|[^.>_[:alnum:]:])(::|std::)?remove\\([^,]*$"
  # File streams and the file system library.
  "std::(basic_)?(i|o)?fstream|std::filesystem|std::experimental::filesystem"
)

# The files to check, without platform/, tests/, testing/ and build trees.
files=$(find . \( -name .git -o -name node_modules -o -path ./platform -o -path ./tests \
                  -o -path ./testing -o -exec test -e '{}/CMakeCache.txt' \; \) -prune -o \
             -type f \( -name '*.cc' -o -name '*.h' -o -name '*.cpp' -o -name '*.hpp' \) -print \
        | sed 's|^\./||' | sort)

# Candidate lines from one grep over all files, then each again without
# its line comment: a comment is not code.
found=""
if [ -n "$files" ]; then
  while IFS= read -r hit; do
    code=${hit#*:*:}
    code=${code%%//*}
    if printf '%s\n' "$code" | grep -q -E -e "${patterns[0]}" -e "${patterns[1]}" \
         -e "${patterns[2]}" -e "${patterns[3]}"; then
      found+="$hit"$'\n'
    fi
  done < <(printf '%s\n' "$files" | xargs -d '\n' grep -n -H -E -e "${patterns[0]}" \
             -e "${patterns[1]}" -e "${patterns[2]}" -e "${patterns[3]}" -- || true)
fi
if [ -n "$found" ]; then
  echo "Platform services used outside platform/ (go through platform/dos_*.h):" >&2
  printf '%s' "$found" >&2
  exit 1
fi
