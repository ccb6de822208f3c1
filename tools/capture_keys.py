#!/usr/bin/env python3
"""Capture the bytes a real terminal sends for keys, under Xvfb.

    python3 tools/capture_keys.py TERMINAL > tests/fixtures/keys/TERMINAL.txt

TERMINAL is xterm, urxvt, kitty or tmux-xterm (tmux inside xterm). The
terminal runs this script as its reader, which sets the modes Ombrel's front
end sets (keypad application mode, bracketed paste, modifyOtherKeys,
metaSendsEscape; under kitty its keyboard protocol flags 1|2|8), and
xdotool presses each key of KEYS in turn. Each output line is the xdotool
key name, a colon and the bytes of that key in hexadecimal (nothing when
the terminal sent nothing). Needs Xvfb, xdotool and the terminal.
"""
import os
import select
import shutil
import subprocess
import sys
import tempfile
import termios
import time
import tty

KEYS = [
    "F1", "F11", "F12", "shift+F1", "shift+F2", "shift+F3", "shift+F10", "shift+F11", "shift+F12",
    "ctrl+F1", "ctrl+F11", "alt+c", "alt+1", "KP_Add", "KP_Subtract", "ctrl+backslash", "shift+Home",
    "shift+Delete", "ctrl+Return",
]


def reader(log_path, kitty):
    """Runs inside the terminal: logs each burst of bytes as one hex line."""
    fd = 0
    old = termios.tcgetattr(fd)
    tty.setraw(fd)
    modes = b"\x1b=\x1b[?2004h\x1b[>4;1m\x1b[?1036h"
    if kitty:
        modes += b"\x1b[>11u"
    os.write(1, modes + b"ready\r\n")
    with open(log_path, "w", buffering=1) as log:
        log.write("ready\n")
        try:
            while True:
                if not select.select([fd], [], [], 1.0)[0]:
                    continue
                data = os.read(fd, 4096)
                while select.select([fd], [], [], 0.1)[0]:
                    data += os.read(fd, 4096)
                if data == b"\x04":
                    break
                log.write(data.hex(" ") + "\n")
        finally:
            if kitty:
                os.write(1, b"\x1b[<u")
            termios.tcsetattr(fd, termios.TCSADRAIN, old)


def lines(path):
    try:
        with open(path) as f:
            return f.read().splitlines()
    except OSError:
        return []


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--reader":
        reader(sys.argv[2], sys.argv[3] == "kitty")
        return 0
    if len(sys.argv) != 2 or sys.argv[1] not in ("xterm", "urxvt", "kitty", "tmux-xterm"):
        print(__doc__, file=sys.stderr)
        return 2
    name = sys.argv[1]
    work = tempfile.mkdtemp(prefix="capture-keys-")
    log = os.path.join(work, "log")
    me = os.path.abspath(__file__)
    read = ["python3", me, "--reader", log, "kitty" if name == "kitty" else "plain"]
    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", LIBGL_ALWAYS_SOFTWARE="1")
    display = ":%d" % (90 + os.getpid() % 800)
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            stderr=subprocess.DEVNULL)
    env["DISPLAY"] = display
    env.pop("TMUX", None)
    time.sleep(1.0)
    if name == "xterm":
        command = ["xterm", "-u8", "-e"] + read
    elif name == "urxvt":
        command = ["urxvt", "-e"] + read
    elif name == "kitty":
        command = ["kitty", "--config", "NONE"] + read
    else:
        tmux = shutil.which("tmux")
        socket = os.path.join(work, "tmux")
        inner = " ".join(read)
        command = ["xterm", "-u8", "-e", tmux, "-S", socket, "-f", "/dev/null", "new-session", inner]
    term = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            if lines(log):
                break
            time.sleep(0.1)
        time.sleep(0.5)
        window = subprocess.run(["xdotool", "search", "--pid", str(term.pid)], env=env, capture_output=True,
                                text=True).stdout.split()
        if window:
            subprocess.run(["xdotool", "windowfocus", "--sync", window[-1]], env=env)
        time.sleep(0.3)
        for key in KEYS:
            before = len(lines(log))
            subprocess.run(["xdotool", "key", "--clearmodifiers", key], env=env)
            deadline = time.time() + 1.0
            while len(lines(log)) == before and time.time() < deadline:
                time.sleep(0.05)
            time.sleep(0.2)
            got = lines(log)[before:]
            print(("%s: %s" % (key, " ".join(got))).rstrip())
        subprocess.run(["xdotool", "key", "ctrl+d"], env=env)
        time.sleep(0.3)
    finally:
        term.terminate()
        xvfb.terminate()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
