#!/usr/bin/env bash
# Installing: `cmake --install` of a build tree under a fresh prefix puts
# the program, o.msg and the manual page in place; `man ombrel` shows the
# page from there; the installed program, started in an empty directory,
# finds its o.msg (no warning about a missing one, and F1 inside a question
# shows that question's help message).
# Usage: install_check.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
work=$(mktemp -d)
sock=ombrel-install-$$
trap 'tmux -L $sock kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "install_check: $*" >&2; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/ombrel share/ombrel/o.msg share/man/man1/ombrel.1; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
cmp -s "$build/o.msg" "$prefix/share/ombrel/o.msg" || fail "the installed o.msg is not the built one"

page=$(MANPATH="$prefix/share/man" MANPAGER=cat MANWIDTH=80 man ombrel 2>&1) || fail "man ombrel: $page"
grep -q "ombrel - " <<<"$page" || fail "the manual page has no NAME line: $page"
grep -q "o.msg" <<<"$page" || fail "the manual page does not name o.msg"

command -v tmux >/dev/null || { echo "install_check: tmux missing, the run is left out"; exit 0; }
mkdir -p "$work/run"
tmux -L $sock -f /dev/null new-session -d -s run -x 80 -y 25 -c "$work/run" \
  "exec env HOME=$work/run OMBREL_AUDIO=none $prefix/bin/ombrel --no-banner"
screen() { tmux -L $sock capture-pane -p -t run 2>/dev/null; }
wait_for() {
  local i
  for i in $(seq 1 1000); do
    screen | grep -q -- "$1" && return 0
    sleep 0.01
  done
  fail "timed out waiting for '$1':
$(screen)"
}
wait_for "No Phone Book Entries"
screen | grep -q "o.msg) are missing" && fail "the installed program did not find o.msg"
# The help area (rows 16-24) before and after F1 inside "Find what? ".
tmux -L $sock send-keys -t run F7
sleep 0.2
tmux -L $sock send-keys -t run F6
wait_for "Find what?"
before=$(screen | sed -n '17,25p')
tmux -L $sock send-keys -t run F1
for i in $(seq 1 200); do
  after=$(screen | sed -n '17,25p')
  [ "$after" != "$before" ] && [ -n "$(tr -d ' \n' <<<"$after")" ] && break
  sleep 0.01
done
[ "$after" != "$before" ] || fail "F1 in the find question showed no help message:
$(screen)"
echo "install_check: installed under a fresh prefix; man ombrel and o.msg found"
