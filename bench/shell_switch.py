#!/usr/bin/env python3
"""Figures of another program run from F4, on a pseudo-terminal of 80 x 25.

Usage: shell_switch.py OMBREL [MEGABYTES]
Prints, each the median of several runs where it says so:
  - F4 to first output: from the Enter of a typed command to the first
    output of that command on the screen;
  - hot key to card screen: from Shift-F11 (the hot key's fallback) to the
    card screen drawn again; and F4 back to the program's screen;
  - cat of a MEGABYTES (default 50) file through our pseudo-terminal, against
    the same cat on the bare terminal (this script's pseudo-terminal), in
    one run; plain text, and again with a colour change on every line;
  - CPU time of the program while the other program sits idle for 10 s.
"""
import fcntl, os, pty, select, shutil, signal, statistics, struct, sys, tempfile, termios, time

CARD_SCREEN = b"No Phone Book Entries"
F4 = b"\x1bOS"
HOT_KEY = b"\x1b[23;2~"  # Shift-F11


class Session:
    def __init__(self, argv, cwd):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            os.environ["HOME"] = cwd
            os.environ["TERM"] = "xterm-256color"
            os.environ["SHELL"] = "/bin/sh"
            os.environ.pop("COMSPEC", None)
            os.environ["OMBREL_AUDIO"] = "none"
            os.execvp(argv[0], argv)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.seen = bytearray()
        self.total = 0

    def read(self, timeout):
        r, _, _ = select.select([self.fd], [], [], timeout)
        if not r:
            return False
        try:
            chunk = os.read(self.fd, 1 << 20)
        except OSError:
            return False
        if not chunk:
            return False
        self.total += len(chunk)
        self.seen += chunk
        if len(self.seen) > (1 << 16):
            del self.seen[: len(self.seen) - 4096]
        return True

    def until(self, pattern, timeout=60.0, fresh=True):
        """Reads until `pattern` appears in what arrives from now on (or,
        with fresh=False, in what was read before too)."""
        if fresh:
            self.seen = bytearray()
        deadline = time.monotonic() + timeout
        while pattern not in self.seen:
            if time.monotonic() > deadline:
                raise RuntimeError(f"never saw {pattern!r}")
            self.read(0.5)
        return time.monotonic()

    def send(self, data):
        os.write(self.fd, data)

    def end(self):
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def cpu_seconds(pid):
    """CPU time of every thread of `pid`, to the nanosecond (schedstat)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/schedstat") as f:
            total += int(f.read().split()[0])
    return total / 1e9


def wakeups(pid):
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/status") as f:
            for line in f:
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total += int(line.split()[1])
    return total


def bare_cat(path, cwd):
    """cat of `path` on this script's own pseudo-terminal, read as fast as it comes."""
    bare = Session(["cat", path], cwd)
    t0 = time.monotonic()
    while bare.read(5.0):
        pass
    elapsed = time.monotonic() - t0
    os.waitpid(bare.pid, 0)
    os.close(bare.fd)
    return elapsed


def command(s, text):
    s.send(F4)
    s.until(b"C>")
    s.send(text.encode())
    time.sleep(0.05)
    s.seen = bytearray()
    t0 = time.monotonic()
    s.send(b"\r")
    return t0


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        sys.exit(2)
    ombrel = os.path.abspath(sys.argv[1])
    megabytes = int(sys.argv[2]) if len(sys.argv) > 2 else 50
    cwd = tempfile.mkdtemp(prefix="ombrel-shell-bench-")
    try:
        s = Session([ombrel, "--no-banner"], cwd)
        s.until(b"\x1b[c")
        s.send(b"\x1b[?62;22c")
        s.until(CARD_SCREEN, fresh=False)

        first, hot, back = [], [], []
        for _ in range(9):
            t0 = command(s, "printf 'R%sY' EAD")
            first.append((s.until(b"READY", fresh=False) - t0) * 1000)
            s.until(CARD_SCREEN, fresh=False)
        for _ in range(9):
            command(s, "cat")
            time.sleep(0.1)
            while s.read(0.05):
                pass
            t0 = time.monotonic()
            s.send(HOT_KEY)
            hot.append((s.until(CARD_SCREEN) - t0) * 1000)
            time.sleep(0.05)
            s.seen = bytearray()
            t0 = time.monotonic()
            s.send(F4)
            back.append((s.until(b"C>cat") - t0) * 1000)
            s.send(b"\x04")
            s.until(CARD_SCREEN)
        print(f"F4 to first output:          {statistics.median(first):7.1f} ms (median of {len(first)}; goal < 20)")
        print(f"hot key to card screen:      {statistics.median(hot):7.1f} ms (median of {len(hot)}; goal < 20)")
        print(f"F4 back to program's screen: {statistics.median(back):7.1f} ms (median of {len(back)})")

        big = os.path.join(cwd, "big.txt")
        line = b"".join(bytes([48 + (i % 75)]) for i in range(79)) + b"\n"
        with open(big, "wb") as f:
            for _ in range(megabytes * 1024 * 1024 // len(line)):
                f.write(line)
        t0 = command(s, "cat big.txt")
        s.until(CARD_SCREEN, timeout=600)
        ours = time.monotonic() - t0

        bare_time = bare_cat(big, cwd)
        print(f"cat of {megabytes} MB through our pty: {ours:7.2f} s; bare terminal: {bare_time:7.2f} s; "
              f"ratio {ours / bare_time:.2f} (goal <= 1.5)")

        # The same with a colour change on every line: every line goes
        # through the emulator.
        coloured = os.path.join(cwd, "coloured.txt")
        with open(coloured, "wb") as f:
            for i in range(megabytes * 1024 * 1024 // (len(line) + 10)):
                f.write(b"\x1b[3%dm" % (i % 8) + line[:-1] + b"\x1b[0m\n")
        t0 = command(s, "cat coloured.txt")
        s.until(CARD_SCREEN, timeout=600)
        ours = time.monotonic() - t0
        bare_time = bare_cat(coloured, cwd)
        print(f"the same, a colour on every line: {ours:7.2f} s; bare terminal: {bare_time:7.2f} s; "
              f"ratio {ours / bare_time:.2f}")

        command(s, "cat")
        time.sleep(0.5)
        while s.read(0.05):
            pass
        c0, w0 = cpu_seconds(s.pid), wakeups(s.pid)
        t0 = time.monotonic()
        while time.monotonic() - t0 < 10:
            s.read(0.5)
        c1, w1 = cpu_seconds(s.pid), wakeups(s.pid)
        print(f"CPU with the program idle for 10 s: {(c1 - c0) * 1000:.3f} ms, {w1 - w0} wake-ups (goal < 1 ms)")
        s.send(b"\x04")
        s.until(CARD_SCREEN)
        s.end()
    finally:
        shutil.rmtree(cwd, ignore_errors=True)


if __name__ == "__main__":
    main()
