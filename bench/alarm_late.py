#!/usr/bin/env python3
"""How late an alarm rings after its minute begins, on a pseudo-terminal.

Usage: alarm_late.py FAKETIME_LIBRARY CALENDAR_DIR RUNS PROGRAM
Each run starts PROGRAM in a fresh directory holding CALENDAR_DIR's card
files, with the clock (libfaketime) starting at 10:00:58 on 15 May 1985,
two seconds before the 10:01 alarm of the Calendar there. The time from the
start to the terminal bell the ringing alarm sends, less those two seconds,
is how late it rang; the start of the program itself is counted in, so the
figure is an upper bound. Prints the median and the largest, in ms.
"""
import fcntl, os, pty, select, shutil, signal, statistics, struct, sys, tempfile, termios, time

def bell_in(data):
    """True when data holds a BEL that does not end an ESC ] command."""
    i = 0
    while i < len(data):
        if data[i:i + 2] == b"\x1b]":
            ends = [p for p in (data.find(b"\x07", i + 2), data.find(b"\x1b\\", i + 2)) if p >= 0]
            if not ends:
                return False
            i = min(ends) + 1
            continue
        if data[i] == 7:
            return True
        i += 1
    return False

def once(library, calendar, program):
    cwd = tempfile.mkdtemp(prefix="ombrel-late-")
    shutil.copytree(calendar, cwd, dirs_exist_ok=True)
    env = dict(os.environ, HOME=cwd, TERM="xterm-256color", LD_PRELOAD=library,
               FAKETIME="@1985-05-15 10:00:58", OMBREL_NO_BANNER="1", OMBREL_AUDIO="none",
               OMBREL_NO_ALARM_NOTIFY="1")
    t0 = time.monotonic()
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.execve(program, [program], env)
    seen = b""
    late = None
    while time.monotonic() < t0 + 10:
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
        if bell_in(seen):
            late = (time.monotonic() - t0 - 2.0) * 1000
            break
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    os.close(fd)
    shutil.rmtree(cwd, ignore_errors=True)
    return late

def main():
    library, calendar, runs, program = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    results = [once(library, calendar, program) for _ in range(runs)]
    rang = [r for r in results if r is not None]
    if len(rang) < runs:
        print(f"{runs - len(rang)} of {runs} alarms did not ring within 8 s")
    if rang:
        print(f"alarm late after its minute began, {len(rang)} alarms: median {statistics.median(rang):.1f} ms, "
              f"largest {max(rang):.1f} ms")

main()
