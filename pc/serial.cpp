#include "pc/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

SerialState g_serial;

namespace {
constexpr const char* kDefaultDevices[kSerialPorts] = {"/dev/ttyS0", "/dev/ttyS1"};

constexpr speed_t kSpeeds[8] = {B110, B150, B300, B600, B1200, B2400, B4800, B9600};

SerialDevice* device(int port) {
  if (port < 0 || port >= kSerialPorts) return nullptr;
  return &g_serial.ports[static_cast<std::size_t>(port)];
}

// False when the device refuses its line settings (gone, not a serial
// line after all).
bool set_line(int fd, std::uint8_t params) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return false;
  // Raw: no echo, no line editing, no translation of CR or LF on output.
  t.c_iflag = IGNBRK;
  t.c_oflag = 0;
  t.c_lflag = 0;
  // The receiver is on but nothing is read; CLOCAL so the port does not
  // wait for a carrier; no HUPCL, so closing the port between dials leaves
  // the modem lines as they are.
  t.c_cflag = CREAD | CLOCAL;
  t.c_cflag |= (params & 0x03) == 0x03 ? CS8 : (params & 0x03) == 0x02 ? CS7 : (params & 0x03) == 0x01 ? CS6 : CS5;
  if (params & 0x04) t.c_cflag |= CSTOPB;
  if (params & 0x08) {
    t.c_cflag |= PARENB;
    if ((params & 0x10) == 0) t.c_cflag |= PARODD;
  }
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  speed_t speed = kSpeeds[(params >> 5) & 0x07];
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  int result;
  do result = tcsetattr(fd, TCSANOW, &t);
  while (result != 0 && errno == EINTR);
  // EINVAL: the device took the call but not every parameter (a
  // pseudo-terminal keeps 8 bits without parity whatever it is told); the
  // line is as set up as it can be.
  return result == 0 || errno == EINVAL;
}

// The device has gone away under the open descriptor: the other end of a
// pseudo-terminal closed, a USB modem unplugged.
bool gone(const SerialDevice& d) {
  pollfd p{d.fd, POLLOUT, 0};
  if (poll(&p, 1, 0) < 0) return false;
  return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}
}  // namespace

void serial_reset() {
  for (int port = 0; port < kSerialPorts; ++port) {
    serial_close(port);
    SerialDevice& d = g_serial.ports[static_cast<std::size_t>(port)];
    d = SerialDevice{};
    std::strncpy(d.path.data(), kDefaultDevices[port], d.path.size() - 1);
  }
}

int serial_set_device(int port, const char* path) {
  SerialDevice* d = device(port);
  if (d == nullptr || path == nullptr) return -1;
  std::size_t n = std::strlen(path);
  if (n == 0 || n >= d->path.size()) return -1;
  serial_close(port);
  d->path.fill('\0');
  std::memcpy(d->path.data(), path, n);
  return 0;
}

std::uint16_t serial_init(int port, std::uint8_t params) {
  SerialDevice* d = device(port);
  if (d == nullptr) return kSerialTimeout;
  if (d->fd < 0) {
    // Non-blocking: neither the open (a port waiting for a carrier) nor a
    // write (a full output queue) may hold the program up.
    int fd = open(d->path.data(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return kSerialTimeout;
    if (!isatty(fd) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      return kSerialTimeout;
    }
    // Exclusive: no other program opens the device while we hold it.
    if (ioctl(fd, TIOCEXCL) != 0) {
      close(fd);
      return kSerialTimeout;
    }
    int lines = 0;
    d->modem_lines = ioctl(fd, TIOCMGET, &lines) == 0;
    d->fd = fd;
  }
  if (!set_line(d->fd, params)) return serial_status(port) | kSerialTimeout;
  return serial_status(port);
}

std::uint16_t serial_send(int port, char c) {
  SerialDevice* d = device(port);
  if (d == nullptr || d->fd < 0) return kSerialTimeout;
  ssize_t n;
  do n = write(d->fd, &c, 1);
  while (n < 0 && errno == EINTR);
  std::uint16_t status = serial_status(port);
  if (n != 1) status |= kSerialTimeout;
  return status;
}

std::uint16_t serial_status(int port) {
  SerialDevice* d = device(port);
  if (d == nullptr || d->fd < 0 || gone(*d)) return kSerialTimeout;
  std::uint16_t status = 0;
  int queued = 0;
  if (ioctl(d->fd, TIOCOUTQ, &queued) != 0) {
    if (errno == EIO) return kSerialTimeout;
    queued = 0;  // a device that cannot tell: nothing waits in it
  }
  if (queued == 0) status |= kSerialTransmitterEmpty | kSerialShiftEmpty;
  if (d->modem_lines) {
    int lines = 0;
    if (ioctl(d->fd, TIOCMGET, &lines) != 0) return kSerialTimeout;
    if (lines & TIOCM_DSR) status |= kSerialDataSetReady;
    if (lines & TIOCM_CTS) status |= kSerialClearToSend;
    if (lines & TIOCM_CAR) status |= kSerialCarrierDetect;
  } else {
    status |= kSerialDataSetReady | kSerialClearToSend;
  }
  return status;
}

void serial_close(int port) {
  SerialDevice* d = device(port);
  if (d == nullptr || d->fd < 0) return;
  ioctl(d->fd, TIOCNXCL);
  close(d->fd);
  d->fd = -1;
  d->modem_lines = false;
}
