#!/usr/bin/env python3
"""Time from the key that ends a find to its error message on the terminal.

Usage: message_after_key.py [--runs N] BINARY
Starts a copy of BINARY (in a fresh directory, without o.msg beside it, so
no spoken prompt plays) on a pseudo-terminal of 80 x 25 with the sound off,
inserts a Phone Book card, then N times (default 20) presses F6, types
"zzz" and measures the milliseconds from the Enter written to the master
until "Cannot locate: zzz" has arrived there. Prints the median, the
minimum and the maximum.
"""
import fcntl, os, pty, select, shutil, signal, statistics, struct, sys, tempfile, termios, time

F6 = b"\x1b[17~"
F7 = b"\x1b[18~"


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


def main():
    args = sys.argv[1:]
    runs = 20
    if args[:1] == ["--runs"]:
        runs = int(args[1])
        args = args[2:]
    if len(args) != 1:
        raise SystemExit(__doc__)
    cwd = tempfile.mkdtemp(prefix="ombrel-message-")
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
    figures = []
    try:
        read_until(fd, seen, b"\x1b[c")
        os.write(fd, b"\x1b[?62;22c")
        read_until(fd, seen, b"No Phone Book Entries")
        os.write(fd, F7)
        time.sleep(0.3)
        os.write(fd, b"abc")
        time.sleep(0.3)
        for _ in range(runs):
            os.write(fd, F6)
            read_until(fd, seen, b"Find what?")
            os.write(fd, b"zzz")
            read_until(fd, seen, b"zzz")
            time.sleep(0.2)
            t0 = time.monotonic()
            os.write(fd, b"\r")
            t1 = read_until(fd, seen, b"Cannot locate: zzz")
            figures.append((t1 - t0) * 1000)
            time.sleep(0.3)
    finally:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        shutil.rmtree(cwd, ignore_errors=True)
    print("key to \"Cannot locate: zzz\" on the terminal, %d runs: median %.1f ms, min %.1f ms, max %.1f ms"
          % (len(figures), statistics.median(figures), min(figures), max(figures)))


if __name__ == "__main__":
    main()
