#!/usr/bin/env python3
"""Figures of dialing, on the real program with a modem on a pseudo-terminal.

Usage: modem_dial.py [path/to/ombrel]
The program runs on a pseudo-terminal of 80 x 25 with --com1 naming the
slave of a second pseudo-terminal, whose master this script reads as the
modem would. A Phone Book card is typed in (F7, a name, a number, PgDn).
Then:
  - F5 to the first byte on the serial line: the time from writing F5 to
    the program's terminal to the first byte the modem receives, median and
    worst of 15 dials (each confirmed with Esc);
  - CPU while the program waits the 35 s for Esc: CPU time over 30 s of
    that wait, per second of waiting.
"""
import fcntl, os, pty, select, shutil, signal, statistics, struct, sys, tempfile, termios, time, tty

F5, F7, PGDN, ESC = b"\x1b[15~", b"\x1b[18~", b"\x1b[6~", b"\x1b"


class Program:
    def __init__(self, binary):
        self.work = tempfile.mkdtemp(prefix="ombrel-modem-")
        self.modem, slave = pty.openpty()
        tty.setraw(self.modem)
        os.set_blocking(self.modem, False)
        self.modem_slave = slave  # kept open: what was sent stays readable
        path = os.ttyname(slave)
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(self.work)
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            os.environ["HOME"] = self.work
            os.environ["TERM"] = "xterm-256color"
            os.environ["OMBREL_AUDIO"] = "none"
            os.environ["OMBREL_NO_BANNER"] = "1"
            os.execv(binary, [binary, "--com1", path])
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.screen = b""

    def pump(self, seconds):
        """Reads the program's output for `seconds`."""
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return
            r, _, _ = select.select([self.fd], [], [], left)
            if r:
                self.screen += os.read(self.fd, 65536)

    def wait_screen(self, text, timeout=10):
        end = time.monotonic() + timeout
        while text not in self.screen:
            if time.monotonic() > end:
                sys.exit(f"timed out waiting for {text!r}")
            self.pump(0.05)

    def modem_read(self):
        try:
            return os.read(self.modem, 4096)
        except BlockingIOError:
            return b""

    def modem_wait(self, text, timeout=10, seen=b""):
        end = time.monotonic() + timeout
        while text not in seen:
            if time.monotonic() > end:
                sys.exit(f"timed out waiting for {text!r} from the modem, got {seen!r}")
            r, _, _ = select.select([self.modem, self.fd], [], [], 0.05)
            if self.fd in r:
                self.screen += os.read(self.fd, 65536)
            seen += self.modem_read()
        return seen

    def cpu_ns(self):
        total = 0
        for task in os.listdir(f"/proc/{self.pid}/task"):
            with open(f"/proc/{self.pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        return total

    def end(self):
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        shutil.rmtree(self.work, ignore_errors=True)


def main():
    src = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(src, "build", "ombrel"))
    p = Program(binary)
    try:
        p.wait_screen(b"No Phone Book Entries")
        os.write(p.fd, F7)
        p.pump(0.5)
        os.write(p.fd, b"Smith\t555-1234")
        p.pump(0.3)
        os.write(p.fd, PGDN)
        p.pump(0.5)

        firsts = []
        for _ in range(15):
            while p.modem_read():
                pass
            t0 = time.monotonic()
            os.write(p.fd, F5)
            while True:
                r, _, _ = select.select([p.modem], [], [], 10)
                if not r:
                    sys.exit("no byte on the serial line within 10 s")
                first = p.modem_read()
                if first:
                    break
            firsts.append((time.monotonic() - t0) * 1000)
            p.modem_wait(b";\r", seen=first)
            p.pump(0.2)
            os.write(p.fd, ESC)
            p.modem_wait(b"ATH\r")
            p.pump(0.3)
        print(f"F5 to the first byte on the serial line: median {statistics.median(firsts):.2f} ms, "
              f"worst {max(firsts):.2f} ms (15 dials; goal under 5 ms)")

        os.write(p.fd, F5)
        p.modem_wait(b";\r")
        p.pump(2)
        c0 = p.cpu_ns()
        p.pump(30)
        c1 = p.cpu_ns()
        per_second = (c1 - c0) / 1e6 / 30
        print(f"CPU while waiting for Esc: {per_second:.3f} ms per second of waiting "
              f"(30 s measured; goal under 1 ms)")
        os.write(p.fd, ESC)
        p.modem_wait(b"ATH\r")
    finally:
        p.end()


main()
