#!/usr/bin/env bash
# The C++ lines the last commit changed keep the code's style
# (.clang-format): clang-format is asked what it would change in the lines
# of *.cpp and *.h files that differ between BASE (default HEAD~1, so a
# clean clone checks the commit it is on; for a merge, all it brought) and
# HEAD. Lines nobody touched are left as they are.
#
# Usage: check_format.sh [BASE]
# Fix what it reports with: git clang-format BASE
set -u
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root" || exit 2
base=${1:-HEAD~1}

if ! git rev-parse --verify -q HEAD >/dev/null 2>&1; then
  echo "format: not a git checkout; nothing to compare"
  exit 0
fi
if ! git rev-parse --verify -q "$base^{commit}" >/dev/null; then
  echo "format: no commit $base here (a shallow clone?); nothing to compare"
  exit 0
fi
binary=$(command -v clang-format || command -v clang-format-14 || true)
if [ -z "$binary" ] || ! git clang-format -h >/dev/null 2>&1; then
  echo "format: clang-format (and git clang-format) not found: install the clang-format package"
  exit 1
fi
out=$(git clang-format --binary "$binary" --diff "$base" HEAD -- '*.cpp' '*.h' 2>&1)
if grep -q '^diff --git' <<< "$out"; then
  printf '%s\n' "$out"
  echo "format: the lines above differ from .clang-format; fix them with: git clang-format $base"
  exit 1
fi
echo "format: the lines changed since $base keep the style"
