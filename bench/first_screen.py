#!/usr/bin/env python3
"""Time from launch to the first full screen, on a pseudo-terminal of 80 x 25.

Usage: first_screen.py [--files DIR] PATTERN COMMAND [ARGS...]
Starts COMMAND on a new pseudo-terminal, answers nothing, and prints the
milliseconds until PATTERN (a regular expression over the output bytes)
has been written, the median of 15 runs. Each run starts in a fresh
directory, which is also HOME; with --files, a copy of DIR's contents.
"""
import fcntl, os, pty, re, select, shutil, signal, statistics, struct, sys, tempfile, termios, time

def once(pattern, argv, files):
    cwd = tempfile.mkdtemp(prefix="ombrel-first-")
    if files:
        shutil.copytree(files, cwd, dirs_exist_ok=True)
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
    shutil.rmtree(cwd, ignore_errors=True)
    return elapsed

def main():
    args = sys.argv[1:]
    files = None
    if args[:1] == ["--files"]:
        files, args = args[1], args[2:]
    pattern = args[0].encode()
    argv = args[1:]
    runs = [once(pattern, argv, files) for _ in range(15)]
    good = [r for r in runs if r is not None]
    if not good:
        print("never")
        return
    print(f"{statistics.median(good):.1f}")

main()
