#!/usr/bin/env python3
"""Time from a command key given just after a grey minus step to its mark.

Usage: key_after_seek.py [--runs N] BINARY
Starts a copy of BINARY (in a fresh directory, without o.msg beside it, so
no spoken prompt plays) on a pseudo-terminal of 80 x 25 with the sound off,
inserts a Phone Book card, then N times (default 10) presses grey minus,
waits 0.3 s (inside the seek key's repeat window of 0.6 s) and presses F6,
and measures the milliseconds from the F6 written to the master until
"Find what?" has arrived there; the same again with F6 pressed 1 s after
the grey minus. Prints the median, the minimum and the maximum of each.
"""
import fcntl, os, pty, select, shutil, signal, statistics, struct, sys, tempfile, termios, time

F6 = b"\x1b[17~"
F7 = b"\x1b[18~"
GREY_MINUS = b"\x1bOm"  # keypad minus in application keypad mode


def read_until(fd, seen, what, timeout=10.0):
    deadline = time.monotonic() + timeout
    start = len(seen[0])
    while what not in seen[0][start:]:
        left = deadline - time.monotonic()
        if left <= 0:
            raise SystemExit("timed out waiting for %r" % what)
        r, _, _ = select.select([fd], [], [], left)
        if r:
            chunk = os.read(fd, 65536)
            if not chunk:
                raise SystemExit("the program ended")
            seen[0] += chunk
    return time.monotonic()


def drain(fd, seen, quiet):
    """Read until nothing has come for `quiet` seconds."""
    while True:
        r, _, _ = select.select([fd], [], [], quiet)
        if not r:
            return
        seen[0] += os.read(fd, 65536)


def main():
    args = sys.argv[1:]
    runs = 10
    if args[:1] == ["--runs"]:
        runs = int(args[1])
        args = args[2:]
    if len(args) != 1:
        raise SystemExit(__doc__)
    cwd = tempfile.mkdtemp(prefix="ombrel-seek-")
    os.mkdir(os.path.join(cwd, "bin"))
    binary = os.path.join(cwd, "bin", "ombrel")
    shutil.copy(args[0], binary)
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.environ.update(HOME=cwd, TERM="xterm-256color", OMBREL_AUDIO="none", OMBREL_NO_BANNER="1")
        for name in ("TMUX", "STY", "OMBREL_WAV", "NO_COLOR", "COLORTERM"):
            os.environ.pop(name, None)
        os.execv(binary, [binary])
    seen = [b""]
    figures = {0.3: [], 1.0: []}
    try:
        read_until(fd, seen, b"\x1b[c")
        os.write(fd, b"\x1b[?62;22c")
        read_until(fd, seen, b"No Phone Book Entries")
        os.write(fd, F7)
        time.sleep(0.3)
        os.write(fd, b"abc")
        time.sleep(0.3)
        for _ in range(runs):
            for gap in figures:
                os.write(fd, GREY_MINUS)
                time.sleep(gap)
                drain(fd, seen, 0.0)
                t0 = time.monotonic()
                os.write(fd, F6)
                t1 = read_until(fd, seen, b"Find what?")
                figures[gap].append((t1 - t0) * 1000)
                time.sleep(0.2)
                os.write(fd, b"\x1b")
                drain(fd, seen, 0.3)
    finally:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        shutil.rmtree(cwd, ignore_errors=True)
    for gap, f in figures.items():
        print("F6 %.1f s after grey minus to \"Find what?\", %d runs: median %.2f ms, min %.2f ms, max %.2f ms"
              % (gap, len(f), statistics.median(f), min(f), max(f)))


if __name__ == "__main__":
    main()
