#!/usr/bin/env python3
"""Bytes a second sent to the terminal while the banner animates, on a
pseudo-terminal of 80 x 25: as a kitty image (the terminal answers the
graphics query with OK) against braille (it answers only DA1).

Usage: banner_graphics.py COMMAND [SECONDS]
Each way the program runs its banner for SECONDS (default 20) after a
second of warm-up; prints the bytes a second, the frames counted, the bytes
a frame and, for the image, the size of its one transmission.
"""
import fcntl, os, pty, select, shutil, signal, struct, sys, tempfile, termios, time

QUERY_END = b"\x1b[c"
DA1 = b"\x1b[?62;22c"
GRAPHICS_OK = b"\x1b_Gi=31;OK\x1b\\"
PLACEMENT = b"\x1b_Ga=p,i=7001,p=1,"
TRANSMISSION = b"\x1b_Ga=t,"


def read(fd, until):
    data = b""
    while True:
        left = until - time.monotonic()
        if left <= 0:
            return data
        r, _, _ = select.select([fd], [], [], left)
        if not r:
            continue
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            return data
        if not chunk:
            return data
        data += chunk


def run(argv, kitty, seconds):
    cwd = tempfile.mkdtemp(prefix="ombrel-banner-graphics-")
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.environ["HOME"] = cwd
        os.environ.pop("OMBREL_NO_BANNER", None)
        os.environ["OMBREL_AUDIO"] = "none"
        os.environ["TERM"] = "xterm-256color"
        for name in ("TMUX", "STY"):  # this pty is the terminal, whatever runs the bench
            os.environ.pop(name, None)
        os.execvp(argv[0], argv)
    try:
        seen = b""
        deadline = time.monotonic() + 10
        while QUERY_END not in seen and time.monotonic() < deadline:
            seen += read(fd, time.monotonic() + 0.05)
        if QUERY_END not in seen:
            return None
        os.write(fd, (GRAPHICS_OK if kitty else b"") + DA1)
        warm = read(fd, time.monotonic() + 1.0)  # warm-up: the banner's first frames
        t0 = time.monotonic()
        data = read(fd, t0 + seconds)
        elapsed = time.monotonic() - t0
    finally:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        os.close(fd)
        shutil.rmtree(cwd, ignore_errors=True)
    # Every frame changes the box's text; "╗" (the box's top right corner)
    # is in every frame's output, in either way of showing the logo.
    frames = data.count("╗".encode())
    # The image's transmission (its chunks) in the warm-up.
    first = b""
    at = warm.find(TRANSMISSION)
    while at >= 0:
        end = warm.find(b"\x1b\\", at)
        first += warm[at:end + 2]
        if b"m=1" not in warm[at:warm.find(b";", at)]:
            break
        at = warm.find(b"\x1b_G", end)
    return len(data) / elapsed, frames, len(data), data.count(PLACEMENT), data.count(TRANSMISSION), len(first)


def main():
    argv = [os.path.abspath(sys.argv[1])]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 20.0
    for kitty in (True, False):
        result = run(argv, kitty, seconds)
        name = "kitty image" if kitty else "braille"
        if result is None:
            print(f"banner as {name}: the program sent no queries")
            continue
        rate, frames, total, placements, transmissions, first = result
        per_frame = total / frames if frames else 0
        print(f"banner as {name:11}: {rate:9.0f} bytes/s over {seconds:.0f} s, {frames} frames,"
              f" {per_frame:6.0f} bytes a frame ({placements} placements, {transmissions} transmissions)"
              + (f"; the image sent once at the start: {first} bytes" if kitty else ""))


main()
