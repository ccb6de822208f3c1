#!/usr/bin/env python3
"""Times of the greeting at the start of a run, on a pseudo-terminal of 80 x 25.

Usage: greeting.py COMMAND [ARGS...]
Prints, as the median of 15 runs, the milliseconds from launch to the
banner's first full frame (its box down to the bottom corner), and from the
key that leaves the introduction page to the first card screen.
"""
import fcntl, os, pty, re, select, shutil, signal, statistics, struct, sys, tempfile, termios, time

BANNER = re.compile("Press any key to continue\\..*╝".encode(), re.S)
INTRO = re.compile(b"PRESS ANY KEY TO CONTINUE")
CARDS = re.compile(b"No Phone Book Entries")

def wait(fd, pattern, seen, deadline):
    while time.monotonic() < deadline:
        r, _, _ = select.select([fd], [], [], 0.2)
        if not r:
            continue
        try:
            chunk = os.read(fd, 65536)
        except OSError:  # the program ended
            return None, seen
        if not chunk:
            return None, seen
        seen += chunk
        # Colour changes may stand between the words.
        m = pattern.search(re.sub(rb"\x1b\[[0-9;]*m", b"", seen))
        if m:
            return time.monotonic(), b""
    return None, seen

def once(argv):
    cwd = tempfile.mkdtemp(prefix="ombrel-greeting-")
    t0 = time.monotonic()
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.environ["HOME"] = cwd
        os.environ.pop("OMBREL_NO_BANNER", None)
        os.environ["OMBREL_AUDIO"] = "none"
        os.environ.setdefault("TERM", "xterm-256color")
        os.execvp(argv[0], argv)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    result = None
    try:
        t1, rest = wait(fd, BANNER, b"", t0 + 5)
        if t1 is not None:
            os.write(fd, b"x")
            t2, rest = wait(fd, INTRO, rest, t1 + 5)
            if t2 is not None:
                time.sleep(0.05)
                k = time.monotonic()
                os.write(fd, b"y")
                t3, _ = wait(fd, CARDS, b"", k + 5)
                if t3 is not None:
                    result = ((t1 - t0) * 1000, (t3 - k) * 1000)
    finally:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        os.close(fd)
        shutil.rmtree(cwd, ignore_errors=True)
    return result

def main():
    sys.argv[1] = os.path.abspath(sys.argv[1])
    runs = [r for r in (once(sys.argv[1:]) for _ in range(15)) if r is not None]
    if not runs:
        print("never")
        return
    print(f"launch to the banner's first full frame: {statistics.median(r[0] for r in runs):.1f} ms;"
          f" key leaving the introduction to the card screen: {statistics.median(r[1] for r in runs):.1f} ms"
          f" (median of {len(runs)})")

main()
