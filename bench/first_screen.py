#!/usr/bin/env python3
"""Time from launch to the first full screen, on a pseudo-terminal of 80 x 25.

Usage: first_screen.py PATTERN COMMAND [ARGS...]
Starts COMMAND on a new pseudo-terminal, answers nothing, and prints the
milliseconds until PATTERN (a regular expression over the output bytes)
has been written, the median of 15 runs.
"""
import fcntl, os, pty, re, select, signal, statistics, struct, sys, tempfile, termios, time

def once(pattern, argv):
    cwd = tempfile.mkdtemp(prefix="ombrel-first-")
    t0 = time.monotonic()
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.environ["HOME"] = cwd
        os.environ.setdefault("TERM", "xterm-256color")
        os.execvp(argv[0], argv)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    seen = b""
    elapsed = None
    deadline = t0 + 5
    while time.monotonic() < deadline:
        r, _, _ = select.select([fd], [], [], 0.5)
        if not r:
            continue
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
        if re.search(pattern, seen):
            elapsed = (time.monotonic() - t0) * 1000
            break
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    os.close(fd)
    return elapsed

def main():
    pattern = sys.argv[1].encode()
    argv = sys.argv[2:]
    runs = [once(pattern, argv) for _ in range(15)]
    good = [r for r in runs if r is not None]
    if not good:
        print("never")
        return
    print(f"{statistics.median(good):.1f}")

main()
