#!/usr/bin/env python3
"""Time from launch to the first full screen, on a pseudo-terminal of 80 x 25.

Usage: first_screen.py [--runs N] [--files DIR] PATTERN COMMAND [ARGS...]
                       [--then [--files DIR] PATTERN COMMAND [ARGS...]]...
Starts COMMAND on a new pseudo-terminal, answers nothing, and prints the
milliseconds until PATTERN (a regular expression over the output bytes)
has been written, the median of 15 runs (N with --runs). Each run starts in
a fresh directory, which is also HOME; with --files, a copy of DIR's
contents. With several commands (--then), their runs alternate (one of
each in turn, so a change of the machine's load falls on all of them alike)
and one median is printed for each, one a line, in the order given.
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

def parse(args):
    """One command: [--files DIR] PATTERN COMMAND [ARGS...]."""
    files = None
    if args[:1] == ["--files"]:
        files, args = args[1], args[2:]
    if len(args) < 2:
        raise SystemExit(__doc__)
    return args[0].encode(), args[1:], files

def main():
    args = sys.argv[1:]
    runs = 15
    if args[:1] == ["--runs"]:
        runs, args = int(args[1]), args[2:]
    commands, part = [], []
    for a in args + ["--then"]:
        if a == "--then":
            commands.append(parse(part))
            part = []
        else:
            part.append(a)
    figures = [[] for _ in commands]
    for _ in range(runs):
        for i, (pattern, argv, files) in enumerate(commands):
            r = once(pattern, argv, files)
            if r is not None:
                figures[i].append(r)
    for good in figures:
        print(f"{statistics.median(good):.2f}" if good else "never")

main()
