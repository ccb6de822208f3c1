#!/usr/bin/env bash
# Time to the first card screen with a full shared index (750 entries: a
# Phone Book of 499 cards and 251 Calendar appointments), on a pseudo-
# terminal of 80 x 25, median of 15 starts (bench/first_screen.py):
#   - ombrel on those files closed cleanly
#   - ombrel on the files a killed run leaves (state word 0: the improper-
#     exit restore re-checks every card before the first card screen)
#   - abook opening an address book of the same 499 contacts, side by side
#   - the floor of this machine: a static program that writes one line
#     (built with cc -static when a C compiler and static C library are there)
# All of them alternate in one run, so a change of the machine's load falls
# on each alike; the ratio ombrel/abook is of the clean start.
# abook is installed with apt-get when it is missing and this runs as root.
# Usage: bench/startup.sh [path/to/ombrel [path/to/bench_card_ops]]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
# The figures are of the card screen: the start skips the banner.
export OMBREL_NO_BANNER=1
bin=$(realpath "${1:-$src/build/ombrel}")
writer=$(realpath "${2:-$(dirname "$bin")/bench_card_ops}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/clean" "$work/improper" "$work/abook/.abook"
"$writer" --write-files "$work/clean" clean
"$writer" --write-files "$work/improper" improper

# The same 499 contacts for abook: name and telephone number.
{
  printf '# abook addressbook file\n\n[format]\nprogram=abook\nversion=0.6.1\n\n'
  awk 'BEGIN { for (i = 0; i < 499; i++) printf "[%d]\nname=%c%c Name %03d\nphone=555-%04d\n\n", i, 65 + int(i / 26), 97 + i % 26, i, i }'
} > "$work/abook/.abook/addressbook"

if ! command -v abook >/dev/null && [ "$(id -u)" = 0 ]; then
  apt-get install -y abook >/dev/null 2>&1 || true
fi

printf '#include <unistd.h>\nint main(void) { write(1, "floor reached\\n", 14); pause(); return 0; }\n' > "$work/floor.c"
floor=()
if cc -O2 -static -o "$work/floor" "$work/floor.c" 2>/dev/null; then
  floor=(--then 'floor reached' "$work/floor")
fi
have_abook=()
if command -v abook >/dev/null; then
  # Its first screen ends with the last contact that fits (row 23).
  have_abook=(--then --files "$work/abook" '555-0019' abook)
fi

mapfile -t figures < <(python3 "$src/bench/first_screen.py" \
  --files "$work/clean" 'Aa Name 000' "$bin" \
  --then --files "$work/improper" 'Aa Name 000' "$bin" \
  "${have_abook[@]}" "${floor[@]}")

printf 'ombrel, files closed cleanly:        %6s ms\n' "${figures[0]}"
printf 'ombrel, after a kill (re-check):     %6s ms\n' "${figures[1]}"
next=2
if [ ${#have_abook[@]} -gt 0 ]; then
  printf 'abook, the same 499 contacts:        %6s ms\n' "${figures[2]}"
  awk -v o="${figures[0]}" -v a="${figures[2]}" 'BEGIN { if (a + 0 > 0) printf "ombrel/abook (clean start):          %6.2f\n", o / a }'
  next=3
else
  echo "abook not installed: apt-get install abook"
fi
if [ ${#floor[@]} -gt 0 ]; then
  printf 'floor, a static program started:     %6s ms\n' "${figures[$next]}"
else
  echo "floor not measured: no static C library (cc -static failed)"
fi
